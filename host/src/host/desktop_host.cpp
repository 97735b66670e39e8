#include "host/desktop_host.h"

#include "host/context_thread.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <source_location>
#include <string_view>

namespace qw {
namespace {

constexpr std::string_view kProgram = "quellwatch-desktop";

// One line, whatever the text holds.
std::string one_line(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\n' || c == '\r') c = ' ';
  return out;
}

std::string_view short_file(std::string_view file) {
  const std::size_t at = file.rfind("host/src/");
  return at == std::string_view::npos ? file : file.substr(at);
}

[[noreturn]] void end_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

// A fatal error: its message and where it was raised, on standard error; status 101.
[[noreturn]] void fatal(std::string_view message, std::source_location where = std::source_location::current()) {
  std::fprintf(stderr, "%.*s: %s [%.*s:%u]\n", static_cast<int>(kProgram.size()), kProgram.data(),
               one_line(message).c_str(), static_cast<int>(short_file(where.file_name()).size()),
               short_file(where.file_name()).data(), static_cast<unsigned>(where.line()));
  end_process(kFatalExitStatus);
}

// The shell calls this when the event loop cannot be left in order (the display went away).
[[noreturn]] void fatal_from_shell(std::string_view message) { fatal(message); }

// The host's set-up hook: takes the application, does nothing, reports success.
Status setup_hook(shell::AppHandle&) { return {}; }

}  // namespace

namespace detail {

void run_with(shell::PlatformFactory platform, ManifestFactory manifest, shell::SetupHook hook) {
  // 1-2. The builder with its defaults, then the host's hook in place of the builder's own.
  shell::Builder builder(platform);
  builder.setup(std::move(hook)).on_fatal(fatal_from_shell);

  // 3-4. The context, built on a thread of its own with a large stack, and joined.
  auto context = build_on_context_thread([manifest] { return build_context(manifest()); });
  if (!context) {
    const ContextThreadFailure& failure = context.error();
    if (failure.kind == ContextThreadFailure::Kind::Spawn)
      fatal("unable to create thread with 8MiB stack: " + failure.message);
    std::fprintf(stderr, "%.*s: the generated context panicked during its creation: %s\n",
                 static_cast<int>(kProgram.size()), kProgram.data(), one_line(failure.message).c_str());
    end_process(kFatalExitStatus);
  }

  // 5. The shell builds the application from the context and runs it.
  auto application = std::move(builder).build(std::move(context).value());
  if (!application) fatal("error while running application: " + application.error().message);

  // 6. The event loop owns the main thread until the process ends.
  auto ended = application.value()->run();
  if (!ended) {
    const shell::RunError& error = ended.error();
    if (error.kind == shell::RunError::Kind::Setup) fatal("Failed to setup app: " + error.message);
    fatal(error.message);
  }
  end_process(ended.value());
}

}  // namespace detail

void DesktopHost::run(shell::PlatformFactory platform) {
  detail::run_with(platform, &built_in_manifest_source, setup_hook);
}

}  // namespace qw
