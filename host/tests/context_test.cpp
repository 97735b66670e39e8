// build_context: the built-in manifest gives a complete context; a value that does not parse gives a failure and
// no context. The context thread: 8 MiB of stack, its name, panics caught.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // pthread_getattr_np
#endif
#include "core/context.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <functional>
#include <stdexcept>

#include "fixture_bundle.h"
#include "host/context_thread.h"
#include "host/desktop_host.h"

namespace qw {
namespace {

using testing::FixtureBundle;

// Zero-filled: only the array's length of kDefaultWindowIconBytes matters to these tests, never
// its contents.
const unsigned char kIcon[kDefaultWindowIconBytes] = {};
// At 32 by 32 RGBA, 32 × 32 × 4 = 4096 bytes, which is the size the first test checks.
WindowIcon icon() { return WindowIcon{kIcon, 32, 32}; }

TEST(BuildContext, FromTheBuiltInManifest) {
  FixtureBundle fixture;
  fixture.add("/index.html", "<!doctype html>");
  auto context = build_context(built_in_manifest_source(), fixture.bundle(), icon());
  ASSERT_TRUE(context.ok()) << context.error().message;
  EXPECT_EQ(context->manifest.product_name, "Quellwatch Desktop");
  EXPECT_EQ(context->package_info.package_name, "app");
  EXPECT_EQ(context->permissions.permissions_for("main").size(), 9u);
  EXPECT_EQ(context->default_window_icon.rgba.size(), 4096u);
  // The built-in manifest has a policy text (csp_test checks this), so the context's asset
  // provider holds a parsed policy.
  EXPECT_TRUE(context->assets.policy().has_value());
  auto page = context->assets.answer("/");
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page->body, "<!doctype html>");
}

// A named corruption applied to a fresh copy of the built-in source, and a fragment the error
// message must contain.
struct Broken {
  const char* what;
  std::function<void(ManifestSource&)> spoil;
  const char* message_part;
};
void PrintTo(const Broken& b, std::ostream* os) { *os << b.what; }

class BrokenManifestTest : public ::testing::TestWithParam<Broken> {};

TEST_P(BrokenManifestTest, FailsWithOneLine) {
  ManifestSource source = built_in_manifest_source();
  GetParam().spoil(source);
  FixtureBundle fixture;
  fixture.add("/index.html", "<!doctype html>");
  auto context = build_context(source, fixture.bundle(), icon());
  ASSERT_FALSE(context.ok()) << GetParam().what;
  EXPECT_NE(context.error().message.find(GetParam().message_part), std::string::npos) << context.error().message;
  // Each failure must be a single line of text.
  EXPECT_EQ(context.error().message.find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Values, BrokenManifestTest,
    ::testing::Values(
        Broken{"version", [](ManifestSource& s) { s.version = "0.1"; }, "not a semantic version"},
        Broken{"version leading zero", [](ManifestSource& s) { s.version = "0.01.0"; }, "leading zero"},
        Broken{"package version", [](ManifestSource& s) { s.package.version = "zero"; }, "package version"},
        Broken{"dev address", [](ManifestSource& s) { s.dev_url = "http//127.0.0.1:5173/"; }, "development address"},
        Broken{"dev port", [](ManifestSource& s) { s.dev_url = "http://127.0.0.1:517300/"; }, "port"},
        Broken{"window pattern", [](ManifestSource& s) { s.capabilities[0].windows[0] = "[main"; }, "window pattern"},
        Broken{"permission", [](ManifestSource& s) { s.capabilities[0].permissions[0] = "core path"; }, "permission"},
        Broken{"identifier", [](ManifestSource& s) { s.identifier = "com..desktop"; }, "identifier"},
        Broken{"policy", [](ManifestSource& s) { s.csp = "script_src 'self'"; }, "content security policy"},
        Broken{"window url", [](ManifestSource& s) { s.windows[0].url = "https://example.com/"; },
               "application origin"},
        Broken{"window label", [](ManifestSource& s) { s.windows[0].label = "main window"; }, "window label"},
        Broken{"duplicate window", [](ManifestSource& s) { s.windows.push_back(s.windows[0]); }, "used twice"}));

TEST(BuildContext, RefusesAnIconOfTheWrongSize) {
  FixtureBundle fixture;
  fixture.add("/index.html", "x");
  // Same bytes as icon() but declared as 16 by 16, so only the dimensions differ, and
  // build_context refuses it.
  auto context = build_context(built_in_manifest_source(), fixture.bundle(), WindowIcon{kIcon, 16, 16});
  EXPECT_FALSE(context.ok());
}

TEST(ContextThread, HasAnEightMebibyteStackAndAName) {
  std::size_t stack_size = 0;
  // Sixteen bytes, enough for a 15-character name plus its terminator. Linux limits thread names
  // to that size.
  char name[16] = {};
  FixtureBundle fixture;
  fixture.add("/index.html", "x");
  const UiBundle& bundle = fixture.bundle();
  // The stack size and name are read inside the callable, so they describe the context thread.
  // They are checked only after build_on_context_thread returns.
  auto context = detail::build_on_context_thread([&]() -> Result<ApplicationContext> {
#ifdef _WIN32
    ULONG_PTR low = 0, high = 0;  // the reserved stack
    GetCurrentThreadStackLimits(&low, &high);
    stack_size = high - low;
#else
    pthread_attr_t attributes;
    // pthread_getattr_np is a GNU extension, which is why _GNU_SOURCE is defined before any
    // include.
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack_size);
    pthread_attr_destroy(&attributes);
#endif
#ifdef _WIN32
    // Looked up as the thread does to set it (this mingw's headers do not declare it). ASCII names only.
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    // Casting through void (*)() first keeps GCC from warning about converting between
    // incompatible function pointer types.
    auto get_description = reinterpret_cast<GetDescription>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    PWSTR description = nullptr;
    if (get_description && SUCCEEDED(get_description(GetCurrentThread(), &description))) {
      // Stops one short of the buffer to keep the terminator, and narrows each UTF-16 unit to one
      // char.
      for (std::size_t i = 0; i + 1 < sizeof name && description[i]; ++i) name[i] = static_cast<char>(description[i]);
      LocalFree(description);
    }
#else
    pthread_getname_np(pthread_self(), name, sizeof name);
#endif
    return build_context(built_in_manifest_source(), bundle, icon());
  });
  ASSERT_TRUE(context.ok());
  EXPECT_EQ(stack_size, kContextThreadStackSize);
  // 8388608 = 8 × 1024 × 1024. Pinning the literal as well as the constant catches a change to the
  // constant itself.
  EXPECT_EQ(stack_size, 8388608u);
  EXPECT_STREQ(name, "gen-context");
}

// The callable returns a failed Result rather than throwing, yet the failure kind is Panicked, and
// its message keeps the offending value.
TEST(ContextThread, ABrokenValueIsAPanic) {
  FixtureBundle fixture;
  fixture.add("/index.html", "x");
  const UiBundle& bundle = fixture.bundle();
  auto context = detail::build_on_context_thread([&] {
    ManifestSource source = built_in_manifest_source();
    source.version = "not-a-version";
    return build_context(source, bundle, icon());
  });
  ASSERT_FALSE(context.ok());
  EXPECT_EQ(context.error().kind, detail::ContextThreadFailure::Kind::Panicked);
  EXPECT_NE(context.error().message.find("not-a-version"), std::string::npos);
}

TEST(ContextThread, AnExceptionIsAPanic) {
  auto context =
      detail::build_on_context_thread([]() -> Result<ApplicationContext> { throw std::runtime_error("boom"); });
  ASSERT_FALSE(context.ok());
  EXPECT_EQ(context.error().kind, detail::ContextThreadFailure::Kind::Panicked);
  // A thrown exception's what() text comes back verbatim as the message.
  EXPECT_EQ(context.error().message, "boom");
}

}  // namespace
}  // namespace qw
