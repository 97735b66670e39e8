/*
 * Checks how abandoned engine-data folders are recognised, cleaned up and created. A folder name
 * gives up its owning process id only when it has the exact expected shape. The clean-up removes
 * folders whose process has ended and leaves everything else. A newly created folder is private to
 * its owner and is deleted with all its contents when the object holding it is destroyed.
 */
#include "shell/gtk/engine_data_dir.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace qw::shell::gtk {
namespace {

// Covers the accepted shape: prefix, a positive decimal process id that fits in a long, a hyphen,
// then exactly six characters with nothing after them.
TEST(EngineDataDir, OnlyOurOwnFolderNamesGiveTheirProcess) {
  struct Case {
    std::string_view name;
    std::optional<long> owner;
  };
  const Case cases[] = {
      {"quellwatch-desktop-4242-a1B2c3", 4242},
      {"quellwatch-desktop-1-XXXXXX", 1},
      {"quellwatch-desktop-4242-a1B2c", std::nullopt},   // a random part of another length
      {"quellwatch-desktop-4242_a1B2c3", std::nullopt},  // not our separator
      {"quellwatch-desktop--a1B2c3", std::nullopt},      // no process id
      {"quellwatch-desktop-0-a1B2c3", std::nullopt},     // no process has id 0
      {"quellwatch-desktop--42-a1B2c3", std::nullopt},   // nor a negative one
      {"quellwatch-desktop-x42-a1B2c3", std::nullopt},
      {"quellwatch-desktop-4242-a1B2c3/", std::nullopt},
      {"other-desktop-4242-a1B2c3", std::nullopt},
      {"quellwatch-desktop-99999999999999999999-a1B2c3", std::nullopt},  // beyond a long
  };
  // An empty optional means "not one of our folders", not an error.
  for (const Case& c : cases) EXPECT_EQ(engine_data_owner(c.name), c.owner) << c.name;
}

// A process id that no process has any more: a child that has ended and been reaped.
pid_t gone_process() {
  // The child exits at once, and the parent reaps it so that the id no longer names a zombie.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

TEST(EngineDataDir, RemovesOnlyTheFoldersOfConsolesThatAreGone) {
  // The process id and a random number keep separate runs from sharing a scratch root.
  const auto root = std::filesystem::temp_directory_path() /
                    ("engine-data-test-" + std::to_string(getpid()) + "-" + std::to_string(std::rand()));
  std::filesystem::create_directories(root);
  const auto gone = root / ("quellwatch-desktop-" + std::to_string(gone_process()) + "-abcdef");
  const auto running = root / ("quellwatch-desktop-" + std::to_string(getpid()) + "-abcdef");
  const auto other = root / "quellwatch-desktop-notes";
  const auto gone_file = root / ("quellwatch-desktop-" + std::to_string(gone_process()) + "-ghijkl");
  // Three folders get contents: one for an ended process, one for this running process, and one
  // whose name has no id.
  for (const auto& folder : {gone, running, other}) std::filesystem::create_directories(folder / "storage");
  std::ofstream(gone / "storage" / "cookies") << "x";
  // A plain file with a folder-style name for an ended process. It must survive, because only
  // folders are removed.
  std::ofstream(gone_file) << "not a folder";
  // A link inside an abandoned folder is removed, not followed.
  std::filesystem::create_directory_symlink(running, gone / "link");

  // Expected outcome: only gone goes away. The link inside it is deleted rather than followed, so
  // running's contents stay.
  remove_abandoned_engine_data(root);

  EXPECT_FALSE(std::filesystem::exists(gone));
  EXPECT_TRUE(std::filesystem::exists(running / "storage"));
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_TRUE(std::filesystem::exists(gone_file));
  std::filesystem::remove_all(root);
}

// The scope ends the EngineDataDir's lifetime, which must delete the folder.
TEST(EngineDataDir, IsPrivateAndRemovedWhenDropped) {
  std::string path;
  {
    auto dir = EngineDataDir::create();
    ASSERT_TRUE(dir.has_value());
    path = dir->path();
    // The created folder's name must be read back as owned by this process, so a later clean-up by
    // a live process skips it.
    EXPECT_EQ(engine_data_owner(std::filesystem::path(path).filename().string()), getpid());
    // Group and other bits must all be clear, leaving owner read, write and execute (0700).
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // A file inside shows that removal is recursive, not limited to an empty folder.
    std::ofstream(std::filesystem::path(path) / "written") << "x";
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace qw::shell::gtk
