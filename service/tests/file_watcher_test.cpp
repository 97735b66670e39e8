// The file source against the real kernel: fanotify (we run as root here) and inotify, in a temporary tree.

#include "sources/files/file_watcher.h"
#include "sources/files/file_baseline.h"
#include "support/open_database.h"
#include "support/temporary_directory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

using namespace service;
using service::sources::Freshness;
using service::sources::WatchMethod;
namespace fs = std::filesystem;

namespace {

class RecordingSink : public sources::EventSink {
 public:
  void committed(const std::vector<store::Event>& events, Freshness freshness) override {
    std::lock_guard lock(mutex_);
    for (const auto& event : events) received_.push_back({event, freshness});
  }
  std::vector<std::pair<store::Event, Freshness>> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<store::Event, Freshness>> received_;
};

template <class Predicate>
bool eventually(Predicate predicate, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (predicate()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return predicate();
}

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

class WatchedTree : public ::testing::TestWithParam<WatchMethod> {
 protected:
  WatchedTree() : root_(directory_.path() / "root") {
    fs::create_directories(root_ / "conf.d");
    write_file(root_ / "passwd", "root:x:0:0\n");
    write_file(root_ / "old", "to be removed\n");
    database_ = test_support::open_database(directory_.file("service.db"));
  }

  sources::FileWatchSettings settings() const {
    sources::FileWatchSettings settings;
    settings.default_roots = false;
    settings.roots = {root_.string()};
    settings.ignore = {"*.swp"};
    settings.method = GetParam();
    return settings;
  }

  void start_watching() {
    watcher_ = std::make_unique<sources::files::FileWatcher>(*database_, settings(), status_, &sink_,
                                                             [](const std::string&) {});
    watcher_->start();
    ASSERT_TRUE(eventually([&] { return watcher_->rescans_done() >= 1; }));
  }

  std::string path(const std::string& name) const { return (root_ / name).string(); }

  // Waits for an event whose message starts with `head` (type and path), and returns it.
  std::optional<std::pair<store::Event, Freshness>> wait_for(const std::string& head) {
    std::optional<std::pair<store::Event, Freshness>> found;
    eventually([&] {
      for (const auto& received : sink_.received()) {
        if (received.first.message.rfind(head, 0) == 0) found = received;
      }
      return found.has_value();
    });
    if (!found) {
      std::string seen;
      for (const auto& received : sink_.received()) seen += "\n  " + received.first.message;
      ADD_FAILURE() << "no event \"" << head << "...\" among:" << seen;
    }
    return found;
  }

  std::size_t count_with(const std::string& head) {
    std::size_t n = 0;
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
  EXPECT_EQ(row(path("passwd"))->size, 25);

  ::chmod(path("passwd").c_str(), 0600);
  ASSERT_TRUE(wait_for("File attributes changed: " + path("passwd")));
  EXPECT_EQ(row(path("passwd"))->mode & 0777, 0600);

  fs::rename(root_ / "conf.d" / "new.conf", root_ / "conf.d" / "old.conf");
  auto renamed = wait_for("File renamed: " + path("conf.d/new.conf") + " -> " + path("conf.d/old.conf"));
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->first.type, "File Rename");
  EXPECT_FALSE(row(path("conf.d/new.conf")));
  EXPECT_TRUE(row(path("conf.d/old.conf")));

  fs::remove(root_ / "conf.d" / "old.conf");
  auto deleted = wait_for("File deleted: " + path("conf.d/old.conf"));
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->first.severity, "critical");
  EXPECT_FALSE(row(path("conf.d/old.conf")));

  write_file(root_ / "passwd.swp", "ignored");
  write_file(root_ / "marker", "last");
  ASSERT_TRUE(wait_for("File created: " + path("marker")));
  EXPECT_EQ(count_with("File created: " + path("passwd.swp")), 0u) << "ignored by glob";
  EXPECT_EQ(count_with("File created: " + path("conf.d/new.conf")), 1u);
  EXPECT_EQ(count_with("File modified: " + path("passwd")), 1u);
  EXPECT_EQ(stored_events(), static_cast<std::int64_t>(sink_.received().size())) << "store and sink agree";
}

TEST_P(WatchedTree, ADirectoryMadeWithFilesInsideIsWatchedAndItsFilesRecorded) {
  start_watching();
  fs::create_directories(root_ / "a" / "b");
  write_file(root_ / "a" / "b" / "deep", "x");
  ASSERT_TRUE(wait_for("File created: " + path("a/b/deep")));
  write_file(root_ / "a" / "b" / "deep", "changed");
  ASSERT_TRUE(wait_for("File modified: " + path("a/b/deep")));
  EXPECT_EQ(count_with("File created: " + path("a/b/deep")), 1u);
}

TEST_P(WatchedTree, AFloodPastTheKernelQueueIsRecoveredByTheRescanWithNoneLostOrDoubled) {
  start_watching();
  constexpr int kFiles = 20000;
  // Holding the store's write lock stalls the watcher, so the kernel's queue (16384 events) overflows.
  fs::create_directories(root_ / "flood");
  ASSERT_TRUE(wait_for("File created: " + path("flood")));
  test_support::must(database_->write([&](store::Connection&) {
    for (int i = 0; i < kFiles; ++i) write_file(root_ / "flood" / std::to_string(i), "");
  }));
  std::map<std::string, int> creations;
  bool some_history = false;
  auto tally = [&] {
    creations.clear();
    for (const auto& [event, freshness] : sink_.received()) {
      if (event.type == "File Create") ++creations[event.message.substr(0, event.message.find(" by "))];
      some_history = some_history || freshness == Freshness::history;
    }
    return creations.size() == kFiles + 1 &&
           status_.snapshot()["sources"][0]["problems"].dump().find("queue overflow") != std::string::npos;
  };
  ASSERT_TRUE(eventually(tally, std::chrono::seconds(120)))
      << creations.size() << " paths created; " << status_.snapshot().dump();
  EXPECT_EQ(test_support::must(database_->read(
                [&](store::Connection& c) { return sources::files::baseline_rows_under(c, path("flood")).size(); })),
            kFiles + 1u);
  EXPECT_EQ(creations.size(), static_cast<std::size_t>(kFiles + 1));
  for (const auto& [message, times] : creations) ASSERT_EQ(times, 1) << message;
  EXPECT_TRUE(some_history) << "the rescan's finds are history";
  const auto problems = status_.snapshot()["sources"][0]["problems"].dump();
  EXPECT_NE(problems.find("queue overflow at "), std::string::npos) << problems;
  EXPECT_NE(problems.find("recovered by rescan"), std::string::npos) << problems;
}

TEST_P(WatchedTree, ARootThatVanishesIsSaidMissingAndIsWatchedAgainWhenItComesBack) {
  start_watching();
  fs::remove_all(root_);
  ASSERT_TRUE(eventually([&] { return status_.snapshot()["sources"][0]["roots"][0]["state"] == "missing"; }));
  EXPECT_NE(status_.snapshot()["sources"][0]["problems"].dump().find("is missing"), std::string::npos);

  fs::create_directories(root_);
  write_file(root_ / "back", "1");
  ASSERT_TRUE(eventually([&] { return status_.snapshot()["sources"][0]["roots"][0]["state"] == "watching"; }));
  ASSERT_TRUE(wait_for("File created: " + path("back")));
  write_file(root_ / "after", "2");
  auto after = wait_for("File created: " + path("after"));
  ASSERT_TRUE(after);
  EXPECT_EQ(after->second, Freshness::live) << "watched in real time again";
}

TEST_P(WatchedTree, ARestartFindsChangesMadeWhileDownOnceAsHistory) {
  start_watching();
  watcher_->stop();
  watcher_.reset();

  write_file(root_ / "passwd", "changed while down\n");
  write_file(root_ / "conf.d" / "dropped", "x");
  ::chmod(path("conf.d").c_str(), 0700);
  fs::remove(root_ / "old");

  start_watching();
  const auto first = sink_.received();
  std::map<std::string, Freshness> seen;
  for (const auto& [event, freshness] : first) seen[event.message] = freshness;
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen.count("File deleted: " + path("old") + " (found by rescan)"), 1u);
  EXPECT_EQ(seen.count("File modified: " + path("passwd") + " (found by rescan)"), 1u);
  EXPECT_EQ(seen.count("File created: " + path("conf.d/dropped") + " (found by rescan)"), 1u);
  EXPECT_EQ(seen.count("File attributes changed: " + path("conf.d") + " (found by rescan)"), 1u);
  for (const auto& [message, freshness] : seen) EXPECT_EQ(freshness, Freshness::history) << message;

  watcher_->stop();
  watcher_.reset();
  start_watching();
  EXPECT_EQ(sink_.received().size(), first.size()) << "a second restart finds nothing new";
}

INSTANTIATE_TEST_SUITE_P(Kernel, WatchedTree, ::testing::Values(WatchMethod::fanotify, WatchMethod::inotify),
                         [](const auto& info) { return info.param == WatchMethod::fanotify ? "fanotify" : "inotify"; });

// fanotify says who: the process's name and user, and a package tool among its parents.
TEST(FanotifyAttribution, NamesTheProcessAndTellsThePackageManagerApart) {
  test_support::TemporaryDirectory directory;
  const fs::path root = directory.path() / "usr-bin";
  fs::create_directories(root);
  auto database = test_support::open_database(directory.file("service.db"));
  sources::StatusBoard status;
  RecordingSink sink;
  sources::FileWatchSettings settings;
  settings.default_roots = false;
  settings.roots = {root.string()};
  settings.method = WatchMethod::fanotify;
  sources::files::FileWatcher watcher(*database, settings, status, &sink, [](const std::string&) {});
  watcher.start();
  ASSERT_TRUE(eventually([&] { return watcher.rescans_done() >= 1; }));

  // A shell under the name dpkg writes one file itself and one through a child, each staying alive long enough
  // for /proc to be read.
  const auto dpkg = directory.path() / "dpkg";
  fs::copy_file("/bin/bash", dpkg);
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
  EXPECT_EQ(child.source, "package manager");
  EXPECT_NE(child.message.find("by sh (pid "), std::string::npos) << child.message;
  EXPECT_NE(child.message.find("[package manager: dpkg]"), std::string::npos) << child.message;
  watcher.stop();
  EXPECT_EQ(status.snapshot()["sources"][0]["method"], "fanotify");
}

}  // namespace
