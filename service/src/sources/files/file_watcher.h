#pragma once
// The file source: real-time changes from fanotify (inotify where that is not allowed or the filesystem refuses),
// and a rescan against the baseline at start, periodically, after a queue overflow and when a root comes back.
// Each batch of changes is written with its baseline rows in one transaction, then handed to the sink. What a
// rescan finds was missed as it happened (changes while the service was down, dropped by the kernel, or in a
// directory the watch limit left out): it is recorded as history, which detection learns from but never alerts
// on. A first start over an empty baseline records the trees silently. A root that goes away and comes back (or
// is replaced) is watched again and rescanned, and the time it was unwatched is shown in the status.

#include "sources/event_sink.h"
#include "sources/file_watch_settings.h"
#include "sources/files/change_listener.h"
#include "sources/files/file_change.h"
#include "sources/files/inode_index.h"
#include "sources/files/process_attribution.h"
#include "sources/files/watched_roots.h"
#include "sources/source_status.h"
#include "store/database.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace service::sources::files {

class FileWatcher {
 public:
  using Log = std::function<void(const std::string&)>;

  // sink may be null. Starts nothing until start().
  FileWatcher(store::Database& database, FileWatchSettings settings, StatusBoard& status, EventSink* sink, Log log);
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;
  ~FileWatcher();

  void start();
  void stop();

  // Asks the thread for a rescan of every root now (tests, benchmarks).
  void request_rescan();
  // How many rescans of all roots have finished; the first one is the start-up scan.
  std::uint64_t rescans_done() const { return rescans_done_; }
  // Changes recorded so far (events written).
  std::uint64_t events_recorded() const { return events_recorded_; }

 private:
  // A time a root was not watched: from when it was last seen in place to when it was watched again.
  struct Gap {
    std::int64_t from_ms = 0;
    std::int64_t to_ms = 0;
  };

  struct RootState {
    std::string path;
    ChangeListener* listener = nullptr;  // none while missing or when nothing could watch it
    bool present = false;
    std::uint64_t device = 0;  // the directory watched: another one in its place is watched anew
    std::uint64_t inode = 0;
    std::optional<std::int64_t> unwatched_since_ms;
    std::vector<Gap> gaps;  // the latest few
  };

  void run();
  void set_up_listeners();
  void watch_root(RootState& root);
  // Watches again a root that came back or was replaced, rescans it and keeps the gap. `gone`: roots a listener
  // saw removed or moved away.
  void check_roots(const std::vector<std::string>& gone = {});
  // False when a root could not be rescanned (said as a problem; retried soon).
  bool rescan_all(const char* why);
  // In steps of a few hundred paths, each stored in a transaction of its own, so that a large tree never keeps
  // the store's writer from others for long.
  bool rescan_root(RootState& root, std::vector<store::Event>& history);
  // Changes made through names outside the roots, as the names under the roots that the index knows.
  std::vector<FileChange> known_names(const std::vector<InodeChange>& changes);
  // Now, but never more than kEventsPerMillisecond events in one millisecond (event ids hold 1024 a millisecond).
  std::int64_t event_time();
  void record_live(std::vector<FileChange> changes, const char* method);
  void add_problem(const std::string& problem);
  void publish_status(const std::string& state);

  store::Database& database_;
  FileWatchSettings settings_;
  WatchedRoots roots_;
  StatusBoard& status_;
  EventSink* sink_;
  Log log_;
  std::string hostname_;

  std::unique_ptr<ChangeListener> fanotify_;
  std::unique_ptr<ChangeListener> inotify_;
  std::vector<RootState> root_states_;
  std::vector<std::string> problems_;
  InodeIndex inodes_;
  std::int64_t last_rescan_ms_ = 0;
  std::int64_t last_root_check_ms_ = 0;
  std::int64_t last_event_ms_ = 0;
  int events_in_last_ms_ = 0;
  std::chrono::steady_clock::time_point next_rescan_;

  int wake_fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> rescan_requested_{false};
  std::atomic<std::uint64_t> rescans_done_{0};
  std::atomic<std::uint64_t> events_recorded_{0};
  std::thread thread_;
};

}  // namespace service::sources::files
