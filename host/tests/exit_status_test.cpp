// Exit statuses of the real executables: 101 and a clear message without a display, whatever the
// arguments; 101 and exactly one line for a context that cannot be built.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "subprocess.h"

namespace qw {
namespace {

using testing::run_process;

// An environment without any display, with a HOME and a runtime directory of its own. (A session always has
// XDG_RUNTIME_DIR; without it GLib falls back to creating ~/.cache for GDK's look-up of a Wayland socket.)
class ScratchRoot {
 public:
  ScratchRoot() {
    char dir[] = "/tmp/qw-exit-status-XXXXXX";
    path_ = mkdtemp(dir);
    std::filesystem::create_directory(path_ / "home");
    std::filesystem::create_directory(path_ / "run");
    std::filesystem::permissions(path_ / "run", std::filesystem::perms::owner_all);
  }
  ~ScratchRoot() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::vector<std::string> no_display_env() {
  static const ScratchRoot root;
  return {"HOME=" + (root.path() / "home").string(), "PATH=/usr/bin:/bin",
          "XDG_RUNTIME_DIR=" + (root.path() / "run").string(), "LANG=C.UTF-8", "NO_AT_BRIDGE=1"};
}

std::size_t lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(ExitStatus, NoDisplayIs101WithAClearMessage) {
  auto r = run_process({QW_DESKTOP_EXE}, no_display_env());
  EXPECT_EQ(r.status, 101) << r.err;
  EXPECT_NE(r.err.find("error while running application"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
  EXPECT_EQ(lines(r.err), 1u) << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
}

TEST(ExitStatus, ArgumentsOfAnyKindAreIgnored) {
  // Not even GTK's own options reach GTK: "--display" names a display that would exist if it were read.
  for (std::vector<std::string> argv : {std::vector<std::string>{QW_DESKTOP_EXE, "--help"},
                                        {QW_DESKTOP_EXE, "--version"},
                                        {QW_DESKTOP_EXE, "--display=:0", "--gtk-debug=all"},
                                        {QW_DESKTOP_EXE, "-e", "x", "quellwatch://localhost/evil", "--", "\xFF"},
                                        {QW_DESKTOP_EXE, std::string(100000, 'a')}}) {
    auto r = run_process(argv, no_display_env());
    EXPECT_EQ(r.status, 101) << argv[1];
    EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

TEST(ExitStatus, ABrokenManifestValueIs101WithOneLine) {
  for (const char* which : {"version", "dev-url", "window-pattern"}) {
    // With a display name set: the process must end before it would try to use one.
    std::vector<std::string> env = no_display_env();
    env.push_back("DISPLAY=:59999");
    auto r = run_process({QW_BROKEN_MANIFEST_EXE, which}, env);
    EXPECT_EQ(r.status, 101) << which << ": " << r.err;
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find("the generated context panicked during its creation"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("display"), std::string::npos) << r.err;
  }
}

TEST(ExitStatus, NothingIsWrittenUnderHome) {
  const std::vector<std::string> env = no_display_env();
  run_process({QW_DESKTOP_EXE}, env);
  const std::filesystem::path home = env[0].substr(5);
  EXPECT_TRUE(std::filesystem::is_empty(home)) << home;
}

}  // namespace
}  // namespace qw
