// The file source against the real kernel: fanotify (we run as root here) and inotify, in a temporary tree.

#include "sources/files/file_watcher.h"
#include "sources/files/change_details.h"
#include "sources/files/content_hash.h"
#include "sources/files/file_baseline.h"
#include "support/child_process.h"
#include "support/eventually.h"
#include "support/http_expectations.h"
#include "support/open_database.h"
#include "support/temporary_directory.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

using namespace service;
using service::sources::Freshness;
using service::sources::WatchMethod;
using service::test_support::eventually;
namespace fs = std::filesystem;

namespace {

// Keeps every committed event together with its freshness. The mutex lets the test poll received()
// while committed() is being called.
class RecordingSink : public sources::EventSink {
 public:
  void committed(const std::vector<store::Event>& events, Freshness freshness) override {
    std::lock_guard lock(mutex_);
    for (const auto& event : events) received_.push_back({event, freshness});
  }
  // Returns a copy, so callers can walk the events without holding the lock.
  std::vector<std::pair<store::Event, Freshness>> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<store::Event, Freshness>> received_;
};

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// Writes name in an open directory: the way to reach files deeper than PATH_MAX.
void write_at(int directory, const std::string& name, const std::string& text) {
  // O_TRUNC makes a second write replace the content. The deep test's change to "kept" depends on
  // this.
  const int fd = ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << name;
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
}

// A chain of directories below `top`, each name 200 bytes long, until the path is longer than `bytes`. Returns
// the deepest directory's path and a descriptor on it.
std::pair<std::string, int> make_deep_tree(const fs::path& top, std::size_t bytes) {
  std::string path = top.string();
  int directory = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Each name is the level number plus 200 'd's, so each level adds about 202 bytes with its "/".
  // A limit of 4600 therefore takes a little over twenty levels. Every call gets one name relative
  // to a descriptor, so no call is handed a long path. The caller owns, and must close, the
  // descriptor returned.
  for (int level = 0; path.size() <= bytes; ++level) {
    const std::string name = std::to_string(level) + std::string(200, 'd');
    ::mkdirat(directory, name.c_str(), 0755);
    const int next = ::openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(directory);
    directory = next;
    path += "/" + name;
  }
  return {path, directory};
}

// Removes what name holds in an open directory, however deep (std::filesystem gives up at PATH_MAX).
void remove_at(int parent, const char* name) {
  // O_NOFOLLOW keeps a symlink from being entered. openat fails on it, and the name is then
  // unlinked as a file at the end.
  const int directory = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (directory >= 0) {
    // fdopendir takes over the descriptor it is given, so it gets a dup. `directory` stays open
    // for the recursive removals, and closedir closes only the dup.
    if (DIR* listing = ::fdopendir(::dup(directory))) {
      // Names are gathered first and removed after the listing is closed, so nothing is unlinked
      // while readdir is still walking the directory.
      std::vector<std::string> names;
      while (const dirent* entry = ::readdir(listing)) {
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.push_back(entry->d_name);
      }
      ::closedir(listing);
      // Children are removed relative to this directory's descriptor, so depth never builds up a
      // long path.
      for (const auto& inner : names) remove_at(directory, inner.c_str());
    }
    ::close(directory);
    ::unlinkat(parent, name, AT_REMOVEDIR);
    return;
  }
  ::unlinkat(parent, name, 0);
}

// The fixture runs once for each watch method. Its tree starts with root/passwd (11 bytes),
// root/old (14 bytes) and an empty root/conf.d. The database sits outside the watched root.
class WatchedTree : public ::testing::TestWithParam<WatchMethod> {
 protected:
  WatchedTree() : root_(directory_.path() / "root") {
    fs::create_directories(root_ / "conf.d");
    write_file(root_ / "passwd", "root:x:0:0\n");
    write_file(root_ / "old", "to be removed\n");
    database_ = test_support::open_database(directory_.file("service.db"));
  }

  // Only the temporary root is watched, with default roots off. Names matching "*.swp" are to be
  // ignored.
  sources::FileWatchSettings settings() const {
    sources::FileWatchSettings settings;
    settings.default_roots = false;
    settings.roots = {root_.string()};
    settings.ignore = {"*.swp"};
    settings.method = GetParam();
    return settings;
  }

  void start_watching() {
    // fanotify runs are skipped when the test does not run as root.
    if (GetParam() == WatchMethod::fanotify && ::geteuid() != 0) GTEST_SKIP() << "fanotify needs root";
    watcher_ = std::make_unique<sources::files::FileWatcher>(*database_, settings(), status_, &sink_,
                                                             [](const std::string&) {});
    watcher_->start();
    // Waiting for the first rescan means the baseline holds the starting tree before any change is
    // made. Later changes are then measured against it.
    ASSERT_TRUE(eventually([&] { return watcher_->rescans_done() >= 1; }));
  }

  std::string path(const std::string& name) const { return (root_ / name).string(); }

  // Waits for an event whose message starts with `head` (type and path), and returns it.
  std::optional<std::pair<store::Event, Freshness>> wait_for(const std::string& head) {
    std::optional<std::pair<store::Event, Freshness>> found;
    // When several received events match the head, the one received last is returned.
    eventually([&] {
      for (const auto& received : sink_.received()) {
        if (received.first.message.rfind(head, 0) == 0) found = received;
      }
      return found.has_value();
    });
    // On timeout, every message received so far is listed, to show what arrived instead.
    if (!found) {
      std::string seen;
      for (const auto& received : sink_.received()) seen += "\n  " + received.first.message;
      ADD_FAILURE() << "no event \"" << head << "...\" among:" << seen;
    }
    return found;
  }

  std::size_t count_with(const std::string& head) {
    std::size_t n = 0;
    // Counts prefix matches, so a message with an actor clause or a "(found by rescan)" suffix
    // still counts under its head.
    for (const auto& received : sink_.received()) n += received.first.message.rfind(head, 0) == 0;
    return n;
  }

  std::optional<sources::files::FileState> row(const std::string& at) {
    return test_support::must(
        database_->read([&](store::Connection& c) { return sources::files::baseline_row(c, at); }));
  }

  std::int64_t stored_events() {
    return test_support::must(database_->read([](store::Connection& c) {
      auto q = c.prepare("SELECT count(*) FROM events");
      q.step();
      return q.integer(0);
    }));
  }

  test_support::TemporaryDirectory directory_;
  fs::path root_;
  std::unique_ptr<store::Database> database_;
  sources::StatusBoard status_;
  RecordingSink sink_;
  std::unique_ptr<sources::files::FileWatcher> watcher_;
};

TEST_P(WatchedTree, RecordsEachKindOfChangeOnceWithItsBaselineRow) {
  start_watching();
  // The first start only records the baseline, so no event has reached the sink.
  EXPECT_TRUE(sink_.received().empty()) << "a first start records the tree without events";
  ASSERT_TRUE(row(path("passwd")));

  write_file(root_ / "conf.d" / "new.conf", "a=1\n");
  auto created = wait_for("File created: " + path("conf.d/new.conf"));
  ASSERT_TRUE(created);
  EXPECT_EQ(created->first.type, "File Create");
  EXPECT_EQ(created->second, Freshness::live);
  EXPECT_EQ(created->first.operating_system, "Linux");

  write_file(root_ / "passwd", "root:x:0:0\nmallory:x:0:0\n");
  ASSERT_TRUE(wait_for("File modified: " + path("passwd")));
  // 25 bytes is "root:x:0:0\n" (11) plus "mallory:x:0:0\n" (14). The baseline row follows the
  // modification.
  EXPECT_EQ(row(path("passwd"))->size, 25);

  ::chmod(path("passwd").c_str(), 0600);
  ASSERT_TRUE(wait_for("File attributes changed: " + path("passwd")));
  // & 0777 keeps only the permission bits of the stored mode.
  EXPECT_EQ(row(path("passwd"))->mode & 0777, 0600);

  fs::rename(root_ / "conf.d" / "new.conf", root_ / "conf.d" / "old.conf");
  auto renamed = wait_for("File renamed: " + path("conf.d/new.conf") + " -> " + path("conf.d/old.conf"));
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->first.type, "File Rename");
  // A rename moves the baseline row from the old name to the new one.
  EXPECT_FALSE(row(path("conf.d/new.conf")));
  EXPECT_TRUE(row(path("conf.d/old.conf")));

  fs::remove(root_ / "conf.d" / "old.conf");
  auto deleted = wait_for("File deleted: " + path("conf.d/old.conf"));
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->first.severity, "critical");
  EXPECT_FALSE(row(path("conf.d/old.conf")));

  // The ignored file is written before the marker. The zero count for the .swp file is checked
  // only once the marker's event has been seen.
  write_file(root_ / "passwd.swp", "ignored");
  write_file(root_ / "marker", "last");
  ASSERT_TRUE(wait_for("File created: " + path("marker")));
  EXPECT_EQ(count_with("File created: " + path("passwd.swp")), 0u) << "ignored by glob";
  // Each change above is recorded exactly once, not once per kernel notification.
  EXPECT_EQ(count_with("File created: " + path("conf.d/new.conf")), 1u);
  EXPECT_EQ(count_with("File modified: " + path("passwd")), 1u);
  // The events table and the sink must hold the same number of events.
  EXPECT_EQ(stored_events(), static_cast<std::int64_t>(sink_.received().size())) << "store and sink agree";
}

// Each change carries the state before (the baseline's) and after (the disk's), as stored with its event.
TEST_P(WatchedTree, AChangeCarriesItsBeforeAndAfter) {
  ::chmod(path("passwd").c_str(), 0644);
  // passwd is set to 0644 before watching, so the "before" mode is known. Its hash is taken while
  // it still holds the starting content.
  const auto old_hash = sources::files::hash_file_content(path("passwd")).value();
  start_watching();
  // stored_change waits for the event, requires a non-empty change, and checks that the events
  // table holds the same text for that message. It then parses the change.
  auto stored_change = [&](const std::string& head) {
    const auto event = wait_for(head);
    EXPECT_TRUE(event) << head;
    if (!event) return nlohmann::json();
    EXPECT_FALSE(event->first.change.empty()) << head;
    const auto stored = test_support::must(database_->read([&](store::Connection& c) {
      // The same message can occur more than once (passwd's two attribute changes), and the newest
      // row is wanted.
      auto q = c.prepare("SELECT change_details FROM events WHERE message = ?1 ORDER BY id DESC");
      q.bind(1, event->first.message);
      return q.step() ? q.text(0) : std::string();
    }));
    EXPECT_EQ(stored, event->first.change) << head;
    return nlohmann::json::parse(event->first.change);
  };

  write_file(root_ / "passwd", "root:x:0:0\nmallory:x:0:0\n");
  auto change = stored_change("File modified: " + path("passwd"));
  EXPECT_EQ(change["before"]["size"], 11);
  EXPECT_EQ(change["after"]["size"], 25);
  EXPECT_EQ(change["before"]["sha256"], old_hash);
  EXPECT_EQ(change["after"]["sha256"], sources::files::hash_file_content(path("passwd")).value());
  EXPECT_EQ(change["before"]["mode"], "0644");
  EXPECT_EQ(change["after"]["owner"], "root");
  EXPECT_EQ(change["after"]["group"], "root");
  // Only the fanotify run is expected to report the user, process and pid.
  if (GetParam() == WatchMethod::fanotify) {
    EXPECT_EQ(change["user"], "root");
    EXPECT_TRUE(change["process"].is_string()) << change;
    EXPECT_GT(change.value("pid", 0), 0) << change;
  }

  ::chmod(path("passwd").c_str(), 04750);
  change = stored_change("File attributes changed: " + path("passwd"));
  EXPECT_EQ(change["before"]["mode"], "0644");
  // 04750 is shown as "4750": four octal digits that include the set-user-ID bit.
  EXPECT_EQ(change["after"]["mode"], "4750");
  // Only the attributes changed, so the content hash is the same on both sides.
  EXPECT_EQ(change["before"]["sha256"], change["after"]["sha256"]);

  // chown to another owner needs root.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(path("passwd").c_str(), 65534, 65534), 0);
    // The second change of attributes, after the chmod's.
    ASSERT_TRUE(eventually([&] { return count_with("File attributes changed: " + path("passwd")) >= 2; }));
    // After two attribute events, wait_for returns the last one received, which is the chown's.
    change = stored_change("File attributes changed: " + path("passwd"));
    EXPECT_EQ(change["before"]["owner"], "root");
    EXPECT_EQ(change["after"]["owner"], "nobody");
    // uid 65534 is expected to read as "nobody". The group is compared with group_name(65534)
    // rather than a fixed name.
    EXPECT_EQ(change["after"]["group"], sources::files::group_name(65534));
  }

  write_file(root_ / "fresh", "new\n");
  change = stored_change("File created: " + path("fresh"));
  // A creation has no "before" and a deletion has no "after".
  EXPECT_FALSE(change.contains("before"));
  EXPECT_TRUE(change["after"].is_object()) << change;

  fs::remove(root_ / "old");
  change = stored_change("File deleted: " + path("old"));
  // 14 bytes is "to be removed\n", the content the fixture wrote.
  EXPECT_EQ(change["before"]["size"], 14);
  EXPECT_FALSE(change.contains("after"));

  fs::create_directories(root_ / "dir");
  change = stored_change("File created: " + path("dir"));
  EXPECT_FALSE(change["after"].contains("sha256")) << "a directory has no content hash";
}

TEST_P(WatchedTree, ADirectoryMadeWithFilesInsideIsWatchedAndItsFilesRecorded) {
  start_watching();
  // The nested directories and the file are made at once. Their recorded creation, and the later
  // modification, show that the new directories were watched.
  fs::create_directories(root_ / "a" / "b");
  write_file(root_ / "a" / "b" / "deep", "x");
  ASSERT_TRUE(wait_for("File created: " + path("a/b/deep")));
  write_file(root_ / "a" / "b" / "deep", "changed");
  ASSERT_TRUE(wait_for("File modified: " + path("a/b/deep")));
  // The file's creation is recorded once, however it was found.
  EXPECT_EQ(count_with("File created: " + path("a/b/deep")), 1u);
}

TEST_P(WatchedTree, AFloodPastTheKernelQueueIsRecoveredByTheRescanWithNoneLostOrDoubled) {
  start_watching();
  // 20000 files is more than the kernel's 16384-event queue.
  constexpr int kFiles = 20000;
  // Holding the store's write lock stalls the watcher, so the kernel's queue (16384 events) overflows.
  fs::create_directories(root_ / "flood");
  // Waiting for the flood directory's own event before the flood starts ensures it is known before
  // its files appear.
  ASSERT_TRUE(wait_for("File created: " + path("flood")));
  // Every file is created while the store's write lock is held, as the comment above describes.
  test_support::must(database_->write([&](store::Connection&) {
    for (int i = 0; i < kFiles; ++i) write_file(root_ / "flood" / std::to_string(i), "");
  }));
  std::map<std::string, int> creations;
  bool some_history = false;
  // tally keys each creation by its message up to the first " by ". A live "...flood/7 by NAME
  // (pid ..." becomes "File created: .../flood/7". A rescan's "...flood/7 (found by rescan)"
  // becomes "...flood/7 (found". A path reported both ways would make two keys, pushing the count
  // past 20001.
  auto tally = [&] {
    creations.clear();
    for (const auto& [event, freshness] : sink_.received()) {
      if (event.type == "File Create") ++creations[event.message.substr(0, event.message.find(" by "))];
      some_history = some_history || freshness == Freshness::history;
    }
    // 20001 is the 20000 files plus the flood directory. The test also waits until the overflow is
    // shown as a problem.
    return creations.size() == kFiles + 1 &&
           status_.snapshot()["sources"][0]["problems"].dump().find("queue overflow") != std::string::npos;
  };
  ASSERT_TRUE(eventually(tally, std::chrono::seconds(120)))
      << creations.size() << " paths created; " << status_.snapshot().dump();
  // The baseline holds the directory and all its files.
  EXPECT_EQ(test_support::must(database_->read(
                [&](store::Connection& c) { return sources::files::baseline_rows_under(c, path("flood")).size(); })),
            kFiles + 1u);
  EXPECT_EQ(creations.size(), static_cast<std::size_t>(kFiles + 1));
  for (const auto& [message, times] : creations) ASSERT_EQ(times, 1) << message;
  // At least one creation came from the rescan, marked as history.
  EXPECT_TRUE(some_history) << "the rescan's finds are history";
  const auto problems = status_.snapshot()["sources"][0]["problems"].dump();
  EXPECT_NE(problems.find("queue overflow at "), std::string::npos) << problems;
  EXPECT_NE(problems.find("recovered by rescan"), std::string::npos) << problems;
}

TEST_P(WatchedTree, ARootThatVanishesIsSaidMissingAndIsWatchedAgainWhenItComesBack) {
  start_watching();
  fs::remove_all(root_);
  // The first source's first root is this fixture's only root.
  ASSERT_TRUE(eventually([&] { return status_.snapshot()["sources"][0]["roots"][0]["state"] == "missing"; }));
  EXPECT_NE(status_.snapshot()["sources"][0]["problems"].dump().find("is missing"), std::string::npos);

  fs::create_directories(root_);
  write_file(root_ / "back", "1");
  ASSERT_TRUE(eventually([&] { return status_.snapshot()["sources"][0]["roots"][0]["state"] == "watching"; }));
  // wait_for matches by prefix, so this passes whether the new file was seen live or by a rescan.
  ASSERT_TRUE(wait_for("File created: " + path("back")));
  write_file(root_ / "after", "2");
  auto after = wait_for("File created: " + path("after"));
  ASSERT_TRUE(after);
  // A file written after the root is back must arrive live, not through a rescan.
  EXPECT_EQ(after->second, Freshness::live) << "watched in real time again";
}

TEST_P(WatchedTree, ARestartFindsChangesMadeWhileDownOnceAsHistory) {
  start_watching();
  watcher_->stop();
  // The watcher is destroyed, so the changes below happen with nothing watching.
  watcher_.reset();

  write_file(root_ / "passwd", "changed while down\n");
  write_file(root_ / "conf.d" / "dropped", "x");
  ::chmod(path("conf.d").c_str(), 0700);
  fs::remove(root_ / "old");

  start_watching();
  // start_watching returns only after a rescan, so the events read right after it come from the
  // restart's rescan.
  const auto first = sink_.received();
  std::map<std::string, Freshness> seen;
  for (const auto& [event, freshness] : first) seen[event.message] = freshness;
  // Four events: old deleted, passwd modified, dropped created, and conf.d's mode changed to 0700.
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen.count("File deleted: " + path("old") + " (found by rescan)"), 1u);
  EXPECT_EQ(seen.count("File modified: " + path("passwd") + " (found by rescan)"), 1u);
  EXPECT_EQ(seen.count("File created: " + path("conf.d/dropped") + " (found by rescan)"), 1u);
  EXPECT_EQ(seen.count("File attributes changed: " + path("conf.d") + " (found by rescan)"), 1u);
  for (const auto& [message, freshness] : seen) EXPECT_EQ(freshness, Freshness::history) << message;

  watcher_->stop();
  watcher_.reset();
  start_watching();
  // A third start finds the baseline current and records nothing new.
  EXPECT_EQ(sink_.received().size(), first.size()) << "a second restart finds nothing new";
}

// fanotify names the file by what it is, so a write through a hard link outside the root is seen as it happens;
// inotify watches names in directories and cannot see it: the rescan finds it by the content's hash.
TEST_P(WatchedTree, AFileWrittenThroughAHardLinkOutsideTheRootIsRecordedUnderItsNameInTheRoot) {
  const auto outside = directory_.path() / "outside";
  fs::create_directories(outside);
  fs::create_hard_link(root_ / "passwd", outside / "passwd-link");
  start_watching();
  write_file(outside / "passwd-link", "root:x:0:0\nmallory:x:0:0\n");
  // For inotify, the write through the other name needs a requested rescan to be seen.
  if (GetParam() == WatchMethod::inotify) watcher_->request_rescan();
  const auto modified = wait_for("File modified: " + path("passwd"));
  ASSERT_TRUE(modified);
  EXPECT_EQ(modified->second, GetParam() == WatchMethod::fanotify ? Freshness::live : Freshness::history);
  EXPECT_EQ(row(path("passwd"))->size, 25);
  // No event names the link outside the root.
  EXPECT_EQ(count_with("File modified: " + (outside / "passwd-link").string()), 0u) << "only the name under the root";

  // The name inside the root still counts once when both are used.
  write_file(root_ / "passwd", "root:x:0:0\n");
  ASSERT_TRUE(wait_for("File modified: " + path("passwd")));
  // Two modifications of passwd: the one through the link and the one through its own name.
  EXPECT_TRUE(eventually([&] { return count_with("File modified: " + path("passwd")) == 2; }));
}

TEST_P(WatchedTree, ARootRemovedAndMadeAgainAtOnceIsWatchedAgainRescannedAndTheGapShown) {
  start_watching();
  fs::remove_all(root_);
  fs::create_directories(root_);
  write_file(root_ / "passwd", "replaced\n");
  auto root_status = [&] { return status_.snapshot()["sources"][0]["roots"][0]; };
  ASSERT_TRUE(eventually([&] {
    // The gap counts as closed once it has a "to" beside its "from", and there must be exactly
    // one.
    const auto unwatched = root_status()["unwatched"];
    return unwatched.is_array() && unwatched.size() == 1 && unwatched[0].contains("to");
  })) << root_status().dump();
  const auto gap = root_status()["unwatched"][0];
  EXPECT_LE(gap["from"].get<std::string>(), gap["to"].get<std::string>());
  EXPECT_EQ(root_status()["state"], "watching");
  EXPECT_NE(status_.snapshot()["sources"][0]["problems"].dump().find("was unwatched from"), std::string::npos);

  // What changed meanwhile is in the baseline (seen live or by the rescan), and changes are seen live again.
  EXPECT_TRUE(eventually([&] {
    const auto replaced = row(path("passwd"));
    // 9 bytes is "replaced\n", written after the root was made again.
    return replaced && replaced->size == 9;
  }));
  write_file(root_ / "after", "2");
  const auto after = wait_for("File created: " + path("after"));
  ASSERT_TRUE(after);
  EXPECT_EQ(after->second, Freshness::live) << "watched in real time again";
}

TEST_P(WatchedTree, FilesDeeperThanPathMaxAreRecordedWithTheirFullPathLiveAndAfterARestart) {
  // The descriptor on the deepest directory stays open. All writes there go through it, because
  // the path is longer than PATH_MAX.
  auto [deep, directory] = make_deep_tree(root_, 4600);
  ASSERT_GE(directory, 0);
  ASSERT_GT(deep.size(), 4600u);
  // "kept" exists before watching starts, so the first scan puts it in the baseline.
  write_at(directory, "kept", "1");
  start_watching();

  write_at(directory, "live", "made while watched");
  const auto live = wait_for("File created: " + deep + "/live");
  ASSERT_TRUE(live);
  EXPECT_EQ(live->second, Freshness::live);
  EXPECT_TRUE(row(deep + "/live"));

  watcher_->stop();
  watcher_.reset();
  // With the watcher destroyed, a new file and a change to "kept" must both be found by the next
  // start's rescan.
  write_at(directory, "while-down", "made while stopped");
  write_at(directory, "kept", "changed while stopped");
  start_watching();
  EXPECT_TRUE(wait_for("File created: " + deep + "/while-down (found by rescan)"));
  EXPECT_TRUE(wait_for("File modified: " + deep + "/kept (found by rescan)"));
  ::close(directory);
  watcher_->stop();
  // AT_FDCWD with the absolute root path; every level below is reached through descriptors.
  remove_at(AT_FDCWD, root_.c_str());
}

// Every WatchedTree test runs once for each method, named by the lambda with a "fanotify" or
// "inotify" suffix.
INSTANTIATE_TEST_SUITE_P(Kernel, WatchedTree, ::testing::Values(WatchMethod::fanotify, WatchMethod::inotify),
                         [](const auto& info) { return info.param == WatchMethod::fanotify ? "fanotify" : "inotify"; });

// A tree watched with fanotify, for what only fanotify tells: who made a change.
class FanotifyAttribution : public ::testing::Test {
 protected:
  // Without root the fixture skips; otherwise it watches "usr-bin" with fanotify and waits for the
  // first rescan.
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "fanotify needs root";
    fs::create_directories(root);
    database = test_support::open_database(directory.file("service.db"));
    sources::FileWatchSettings settings;
    settings.default_roots = false;
    settings.roots = {root.string()};
    settings.method = WatchMethod::fanotify;
    watcher =
        std::make_unique<sources::files::FileWatcher>(*database, settings, status, &sink, [](const std::string&) {});
    watcher->start();
    ASSERT_TRUE(eventually([&] { return watcher->rescans_done() >= 1; }));
  }

  test_support::TemporaryDirectory directory;
  const fs::path root = directory.path() / "usr-bin";
  std::unique_ptr<store::Database> database;
  sources::StatusBoard status;
  RecordingSink sink;
  std::unique_ptr<sources::files::FileWatcher> watcher;
};

// fanotify says who: the process's name and user, and a package tool among its parents.
TEST_F(FanotifyAttribution, NamesTheProcessAndTellsThePackageManagerApart) {
  // A shell under the name dpkg writes one file itself and one through a child, each staying alive long enough
  // for /proc to be read.
  const auto dpkg = directory.path() / "dpkg";
  // A copy of the system shell under the package tool's name makes the writing process carry that
  // name.
  fs::copy_file("/bin/bash", dpkg);
  // The outer shell writes by-dpkg itself. A child shell writes by-child and sleeps, and the outer
  // one sleeps after it, so both are alive while their events are read.
  const std::string command = dpkg.string() + " -c 'echo a > " + (root / "by-dpkg").string() +
                              "; /bin/sh -c \"echo b > " + (root / "by-child").string() + "; sleep 1\"; sleep 1'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::map<std::string, store::Event> by_path;
  ASSERT_TRUE(eventually([&] {
    for (const auto& [event, freshness] : sink.received())
      by_path[event.message.substr(0, event.message.find(" by "))] = event;
    return by_path.size() >= 2;
  }));
  const auto& own = by_path.at("File created: " + (root / "by-dpkg").string());
  EXPECT_EQ(own.source, "package manager");
  EXPECT_EQ(own.severity, "info");
  EXPECT_EQ(own.username, "root");
  EXPECT_NE(own.message.find("by dpkg (pid "), std::string::npos) << own.message;
  const auto& child = by_path.at("File created: " + (root / "by-child").string());
  // The child's own name is reported, and the package tool is found among its parents, as the
  // "[package manager: ...]" suffix shows.
  EXPECT_EQ(child.source, "package manager");
  EXPECT_NE(child.message.find("by sh (pid "), std::string::npos) << child.message;
  EXPECT_NE(child.message.find("[package manager: dpkg]"), std::string::npos) << child.message;
  watcher->stop();
  EXPECT_EQ(status.snapshot()["sources"][0]["method"], "fanotify");
}

// The kernel keeps 15 bytes of a process's name: cut inside a character, the record ends before it.
TEST_F(FanotifyAttribution, AProcessNameTheKernelCutInsideACharacterEndsOnACharacterBoundary) {
  // 14 bytes of "é", then "€" (3 bytes) across the kernel's cut.
  const auto shell = directory.path() / "ééééééé€x";
  // The name is seven "é" (14 bytes), then "€" and "x". The kernel's 15 bytes end on the first
  // byte of "€".
  fs::copy_file("/bin/bash", shell);
  const std::string command = "'" + shell.string() + "' -c 'echo a > " + (root / "made").string() + "; sleep 1; :'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::optional<store::Event> made;
  ASSERT_TRUE(eventually([&] {
    for (const auto& [event, freshness] : sink.received()) {
      if (event.message.rfind("File created: " + (root / "made").string(), 0) == 0) made = event;
    }
    return made.has_value();
  }));
  // The stray byte of "€" is dropped, leaving the seven "é".
  EXPECT_NE(made->message.find(" by ééééééé (pid "), std::string::npos) << made->message;
}

// The program's start-up scan of a large tree stores what it finds in short steps, so a save from the console is
// answered while the scan runs rather than after it (or with 503 once the lock wait runs out). The figures it
// prints are in bench/README.md.
TEST(FileScanInTheProgram, AConfigurationSaveDuringTheStartUpScanIsAnsweredWhileTheScanRuns) {
  test_support::TemporaryDirectory directory;
  const auto tree = directory.path() / "tree";
  // There are 3100 files of 256 KiB each, 100 to a folder (d0 to d30). The hash reads about 775
  // MiB in all.
  constexpr int kFiles = 3100;
  constexpr std::uintmax_t kFileBytes = 256 * 1024;
  for (int i = 0; i < kFiles; ++i) {
    const auto folder = tree / ("d" + std::to_string(i / 100));
    if (i % 100 == 0) fs::create_directories(folder);
    // Sparse: the hash reads every byte, the disk holds none.
    write_file(folder / std::to_string(i), std::to_string(i));
    // resize_file extends each file with a hole after its few written bytes, so the file is
    // sparse.
    fs::resize_file(folder / std::to_string(i), kFileBytes);
  }
  const auto settings = directory.file("service.json");
  // The local journal and default roots are off, so the only file root is the tree.
  std::ofstream(settings) << nlohmann::json{{"journal", {{"local", false}}},
                                            {"files", {{"defaultRoots", false}, {"roots", {tree.string()}}}}}
                                 .dump();
  ::chmod(settings.c_str(), 0600);
  // Port 0 leaves the port to be chosen; it is read back from the "listening on" line.
  test_support::ChildProcess service(
      {SERVICE_BINARY, "--db", directory.file("service.db"), "--port", "0", "--settings", settings},
      directory.file("service.out"));
  const std::string marker = "listening on http://127.0.0.1:";
  ASSERT_TRUE(eventually([&] { return service.out().find(marker) != std::string::npos || service.exited(); }))
      << service.err();
  const auto out = service.out();
  ASSERT_NE(out.find(marker), std::string::npos) << service.err();
  // stoi reads the digits after the marker and stops at the first non-digit.
  httplib::Client client("127.0.0.1", std::stoi(out.substr(out.find(marker) + marker.size())));
  client.set_read_timeout(std::chrono::seconds(30));
  // files_state gives "" when there is no answer, no 200, or no "files" source.
  auto files_state = [&]() -> std::string {
    const auto answer = client.Get("/api/status");
    if (!answer || answer->status != 200) return "";
    const auto status = nlohmann::json::parse(answer->body);
    for (const auto& source : status["sources"]) {
      if (source["name"] == "files") return source["state"].get<std::string>();
    }
    return "";
  };
  // The save is sent only once the files source says it is scanning.
  ASSERT_TRUE(eventually([&] { return files_state() == "scanning"; })) << service.err();
  const auto scanning = std::chrono::steady_clock::now();

  const auto saved =
      client.Put("/api/configuration", test_support::contacts_body("ops@example.com", "", "", ""), "application/json");
  const auto answered = std::chrono::steady_clock::now();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, 200) << saved->body;
  // Still "scanning" after the save was answered shows the answer came before the scan ended.
  EXPECT_EQ(files_state(), "scanning") << "answered while the scan ran, not once it was over";

  // The scan is given up to 100 seconds to reach "watching".
  ASSERT_TRUE(eventually([&] { return files_state() == "watching"; }, std::chrono::seconds(100)));
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  std::cout << "[ figures  ] save answered in " << duration_cast<milliseconds>(answered - scanning).count()
            << " ms; start-up scan of " << kFiles << " files of " << kFileBytes / 1024 << " KiB went on for "
            << duration_cast<milliseconds>(std::chrono::steady_clock::now() - scanning).count()
            << " ms after the save began\n";
  service.signal(SIGTERM);
  // After SIGTERM the service must exit with status 0.
  EXPECT_EQ(service.wait_for_exit(), 0) << service.err();
}

}  // namespace
