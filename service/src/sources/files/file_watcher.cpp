/*
 * Runs one background thread that listens with fanotify or inotify under the watched roots. It
 * records each listener's batch as events and baseline rows in one write transaction, and uses
 * rescans comparing the disk with the baseline to find what the listeners missed. The thread
 * creates the tables, opens listeners, notes which roots exist and rescans them all, then loops on
 * poll over an eventfd and the listener descriptors. Every two seconds a root check notices a root
 * that vanished or was replaced, and any failure brings the next rescan forward. stop and
 * request_rescan reach the thread through flags and the eventfd.
 */
#include "sources/files/file_watcher.h"

#include "platform/local_host.h"
#include "sources/files/change_details.h"
#include "sources/files/fanotify_listener.h"
#include "sources/files/file_baseline.h"
#include "sources/files/file_event.h"
#include "sources/files/file_journal_entry.h"
#include "sources/files/file_state.h"
#include "sources/files/inotify_listener.h"
#include "sources/files/long_path.h"
#include "sources/files/tree_scan.h"
#include "store/record_writer.h"
#include "store/utc_time.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace service::sources::files {
namespace {

constexpr int kRootCheckMs = 2000;
// event_time hands out at most this many timestamps per millisecond before moving on to the next
// one.
constexpr int kEventsPerMillisecond = 1000;
constexpr auto kGatherTime = std::chrono::milliseconds(25);
constexpr auto kRetryAfterFailure = std::chrono::seconds(10);
// The status keeps only the newest 20 problems and, per root, the newest 5 closed gaps.
constexpr std::size_t kProblemsKept = 20;
constexpr std::size_t kGapsKept = 5;
// A scan step: at most this many paths or this long walking, then its findings are stored in one short
// transaction, and the writer is free for others while the next step walks.
constexpr std::size_t kScanStepPaths = 256;
constexpr auto kScanStepTime = std::chrono::milliseconds(100);

// The store's own files never count as changes, should a root hold them: recording a change writes them.
std::vector<std::string> with_store_files(std::vector<std::string> globs, const std::string& database_path) {
  std::string escaped;
  for (const char c : database_path) {
    if (c == '*' || c == '?' || c == '[' || c == '\\') escaped += '\\';
    escaped += c;
  }
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) globs.push_back(escaped + suffix);
  return globs;
}

// The directory at path now: its device and inode, or nothing when there is none.
std::optional<std::pair<std::uint64_t, std::uint64_t>> root_identity(const std::string& path) {
  // lstat does not follow links, so a root that is now a symbolic link counts as absent.
  const auto info = lstat_path(path);
  if (!info || !S_ISDIR(info->st_mode)) return std::nullopt;
  return std::make_pair(static_cast<std::uint64_t>(info->st_dev), static_cast<std::uint64_t>(info->st_ino));
}

}  // namespace

FileWatcher::FileWatcher(store::Database& database, FileWatchSettings settings, StatusBoard& status, EventSink* sink,
                         Log log)
    : database_(database),
      settings_(std::move(settings)),
      roots_(settings_.all_roots(), with_store_files(settings_.ignore, database.path())),
      status_(status),
      sink_(sink),
      log_(std::move(log)),
      hostname_(platform::local_host_name()) {
  for (const auto& root : roots_.roots()) {
    RootState state;
    state.path = root;
    root_states_.push_back(std::move(state));
  }
  // Non-blocking, so the drain read in run returns at once when nothing was written. stop and
  // request_rescan write to it to end a poll early.
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  publish_status("starting");
}

FileWatcher::~FileWatcher() {
  // The thread is joined before the descriptor it polls is closed.
  stop();
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void FileWatcher::start() {
  // A second call while the thread exists does nothing.
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
}

void FileWatcher::stop() {
  // The flag is set before the wake-up write, so the woken loop sees it in its check right after
  // poll.
  stopping_ = true;
  const std::uint64_t one = 1;
  if (wake_fd_ >= 0) (void)!::write(wake_fd_, &one, sizeof one);
  if (thread_.joinable()) thread_.join();
}

void FileWatcher::request_rescan() {
  rescan_requested_ = true;
  const std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
}

// Returns the wall-clock millisecond, never less than the last value returned, and moves on by one
// once 1000 events share a millisecond. Example: the 1001st call within T returns T+1 and counts
// as the first of T+1. A clock stepped back keeps getting the last value.
std::int64_t FileWatcher::event_time() {
  const auto now = store::now_unix_ms();
  if (now > last_event_ms_) {
    last_event_ms_ = now;
    events_in_last_ms_ = 0;
  }
  if (++events_in_last_ms_ > kEventsPerMillisecond) {
    ++last_event_ms_;
    events_in_last_ms_ = 1;
  }
  return last_event_ms_;
}

void FileWatcher::add_problem(const std::string& problem) {
  log_("files: " + problem);
  problems_.push_back(store::iso_utc_millis(store::now_unix_ms()) + " " + problem);
  // Drops the oldest once more than 20 are held.
  if (problems_.size() > kProblemsKept) problems_.erase(problems_.begin());
}

void FileWatcher::publish_status(const std::string& state) {
  nlohmann::json roots = nlohmann::json::array();
  std::vector<std::string> methods;
  for (const auto& root : root_states_) {
    // A root with no listener (missing, or its watches failed) shows as rescan only.
    const std::string method = root.listener ? root.listener->method() : "rescan only";
    if (std::find(methods.begin(), methods.end(), method) == methods.end()) methods.push_back(method);
    nlohmann::json unwatched = nlohmann::json::array();
    for (const auto& gap : root.gaps) {
      unwatched.push_back({{"from", store::iso_utc_millis(gap.from_ms)}, {"to", store::iso_utc_millis(gap.to_ms)}});
    }
    // An open gap has a from but no to, showing a root that is unwatched now.
    if (root.unwatched_since_ms) unwatched.push_back({{"from", store::iso_utc_millis(*root.unwatched_since_ms)}});
    roots.push_back({{"path", root.path},
                     {"state", root.present ? "watching" : "missing"},
                     {"method", method},
                     {"unwatched", unwatched}});
  }
  std::string method;
  // Distinct methods are joined with '+', e.g. "fanotify+inotify" when some roots fell back.
  for (const auto& name : methods) method += (method.empty() ? "" : "+") + name;
  nlohmann::json status{{"name", "files"},
                        {"state", state},
                        {"method", method},
                        {"roots", roots},
                        {"problems", problems_},
                        {"rescans", rescans_done_.load()},
                        {"rescanSeconds", settings_.rescan_seconds}};
  if (last_rescan_ms_ > 0) status["lastRescan"] = store::iso_utc_millis(last_rescan_ms_);
  status_.publish("files", std::move(status));
}

void FileWatcher::set_up_listeners() {
  // Any setting other than inotify tries fanotify first. Only an explicit fanotify setting turns
  // its failure into a problem; otherwise inotify takes over, opened per root in watch_root.
  if (settings_.method != WatchMethod::inotify) {
    auto opened = FanotifyListener::open(roots_);
    if (opened) {
      fanotify_ = std::move(*opened);
    } else if (settings_.method == WatchMethod::fanotify) {
      add_problem(opened.error().message + "; changes are found by the rescan only");
    } else {
      log_("files: " + opened.error().message + "; using inotify");
    }
  }
}

void FileWatcher::watch_root(RootState& root) {
  // Cleared first, so each early return leaves the root without a listener.
  root.listener = nullptr;
  if (fanotify_) {
    if (auto watched = fanotify_->watch(root.path); watched) {
      root.listener = fanotify_.get();
      return;
    } else if (settings_.method == WatchMethod::fanotify) {
      add_problem(watched.error().message + "; changes under it are found by the rescan only");
      return;
    } else {
      add_problem(watched.error().message + "; watching it with inotify");
    }
  }
  // Opened on first need, then shared by every root that uses inotify.
  if (!inotify_) {
    auto opened = InotifyListener::open(roots_);
    if (!opened) {
      add_problem(opened.error().message + "; changes under " + root.path + " are found by the rescan only");
      return;
    }
    inotify_ = std::move(*opened);
  }
  (void)inotify_->watch(root.path);
  root.listener = inotify_.get();
}

void FileWatcher::check_roots(const std::vector<std::string>& gone) {
  const auto now = store::now_unix_ms();
  bool changed = false;
  for (auto& root : root_states_) {
    // A listener's report counts even when the identity looks unchanged, so such a root is
    // re-watched and rescanned.
    const bool reported = std::find(gone.begin(), gone.end(), root.path) != gone.end();
    const auto identity = root_identity(root.path);
    const bool same = identity && root.present && identity->first == root.device && identity->second == root.inode;
    if (same && !reported) continue;
    // A root still missing was already recorded as gone, so there is nothing more to do.
    if (!identity && !root.present) continue;  // still missing
    changed = true;
    // A root that polling found gone may have vanished at any time since the last check, so its
    // gap starts there, while a listener's report dates it to now. A gap already open keeps its
    // start.
    if (root.present) {
      // Gone, or another directory in its place: unwatched since it was last seen as it was.
      if (!root.unwatched_since_ms) root.unwatched_since_ms = reported ? now : last_root_check_ms_;
      root.present = false;
      root.listener = nullptr;
      if (!identity) {
        add_problem("watched root " + root.path + " is missing; watching for it to come back");
        continue;
      }
    }
    // Reached for a root that came back or was replaced by another directory. It is watched
    // afresh, rescanned against its baseline to cover the unwatched time, and its gap is closed.
    root.present = true;
    root.device = identity->first;
    root.inode = identity->second;
    log_("files: watched root " + root.path + " is back");
    watch_root(root);
    std::vector<store::Event> history;
    const bool rescanned = rescan_root(root, history);
    const std::int64_t from = root.unwatched_since_ms.value_or(now);
    root.gaps.push_back({from, store::now_unix_ms()});
    if (root.gaps.size() > kGapsKept) root.gaps.erase(root.gaps.begin());
    root.unwatched_since_ms.reset();
    add_problem("watched root " + root.path + " was unwatched from " + store::iso_utc_millis(from) + " to " +
                store::iso_utc_millis(root.gaps.back().to_ms) +
                (rescanned ? "; rescanned" : "; its rescan failed and is tried again shortly"));
    if (sink_ && !history.empty()) sink_->committed(history, Freshness::history);
  }
  last_root_check_ms_ = now;
  if (changed) publish_status("watching");
}

// Walks the root in steps and stores each step's findings, with their events, in one transaction,
// appending the events to history. Returns false when a read or write fails or the watcher is
// stopping.
bool FileWatcher::rescan_root(RootState& root, std::vector<store::Event>& history) {
  auto fail = [&](const std::string& message) {
    add_problem("rescan of " + root.path + " failed: " + message);
    // A failure brings the next rescan to within ten seconds but never pushes a sooner one later.
    next_rescan_ = std::min(next_rescan_, std::chrono::steady_clock::now() + kRetryAfterFailure);
    return false;
  };
  // A missing root has nothing to scan and is not a failure; check_roots handles its return.
  if (!root_identity(root.path)) return true;
  struct Baseline {
    std::map<std::string, FileState> rows;
    bool complete = false;
  };
  // Only this thread writes the baseline, so what is read here stays true while the scan walks.
  auto baseline = database_.read([&](store::Connection& connection) {
    return Baseline{baseline_rows_under(connection, root.path), baseline_complete(connection, root.path)};
  });
  if (!baseline) return fail(baseline.error().message);
  // Until a complete baseline exists, findings are stored without events, so a first scan fills
  // the baseline silently.
  const bool first = !baseline->complete;
  // Read once per rescan. While dpkg holds its lock, every change this rescan finds is attributed
  // to it.
  const bool packaged = dpkg_lock_held();
  TreeScanner scanner(root.path, roots_, std::move(baseline->rows));
  bool more = true;
  bool marked = false;
  while (more) {
    // Stopping abandons the scan between steps. Steps already committed stay.
    if (stopping_) return false;
    TreeScan step;
    more = scanner.next(step, kScanStepPaths, std::chrono::steady_clock::now() + kScanStepTime);
    for (const auto& found : step.changes) {
      // The inode index learns every path seen, changed or not, so that known_names can map later
      // inode-only reports back to names.
      if (found.state) inodes_.add(found.change.path, *found.state);
    }
    for (const auto& [path, state] : step.quiet_updates) inodes_.add(path, state);
    for (const auto& [path, state] : step.unchanged) inodes_.add(path, state);
    // A first scan marks the root incomplete in its first written step and complete in its last.
    // Without the early mark, a crash partway through would leave rows with no mark, which
    // baseline_complete reads as complete.
    const bool mark = (first && !marked) || !more;
    // A step with nothing to store and no mark to write skips the transaction.
    if (step.changes.empty() && step.quiet_updates.empty() && !mark) continue;
    const auto written = database_.write([&](store::Connection& connection) {
      std::vector<store::Event> events;
      store::Transaction transaction(connection);
      for (const auto& found : step.changes) {
        if (found.state) {
          put_baseline_row(connection, found.change.path, *found.state);
        } else if (found.change.directory) {
          // A vanished directory takes its whole subtree of rows with it.
          delete_baseline_tree(connection, found.change.path);
        } else {
          delete_baseline_row(connection, found.change.path);
        }
        if (first) continue;
        Actor actor;
        if (packaged) actor.package_manager = "dpkg";
        events.push_back(file_event(event_time(), hostname_, found.change, actor, "rescan", "found by rescan"));
      }
      for (const auto& [path, state] : step.quiet_updates) put_baseline_row(connection, path, state);
      if (mark) mark_baseline(connection, root.path, !more);
      store::insert_events(connection, events);
      transaction.commit();
      return events;
    });
    if (!written) return fail(written.error().message);
    // Once the first write has committed, the incomplete mark is stored and later steps need not
    // repeat it.
    marked = true;
    events_recorded_ += written->size();
    history.insert(history.end(), written->begin(), written->end());
  }
  return true;
}

bool FileWatcher::rescan_all(const char* why) {
  std::vector<store::Event> history;
  bool complete = true;
  inodes_.begin_sweep();
  // rescan_root comes first in the expression, so every root is rescanned even after another one
  // failed.
  for (auto& root : root_states_) complete = rescan_root(root, history) && complete;
  // The index's sweep is closed only when every root was scanned whole.
  if (complete) inodes_.end_sweep();
  if (!history.empty())
    log_("files: rescan (" + std::string(why) + ") found " + std::to_string(history.size()) +
         " changes the real-time path had not seen");
  if (sink_ && !history.empty()) sink_->committed(history, Freshness::history);
  last_rescan_ms_ = store::now_unix_ms();
  ++rescans_done_;
  return complete;
}

// Maps changes reported by device and inode to one FileChange per name the index holds for that
// file.
std::vector<FileChange> FileWatcher::known_names(const std::vector<InodeChange>& changes) {
  std::vector<FileChange> found;
  for (const auto& change : changes) {
    for (const auto& name : inodes_.names_of(change.device, change.inode)) {
      // The index may be stale: the name counts only while it still holds that very file.
      const auto info = lstat_path(name);
      if (!info || info->st_dev != change.device || info->st_ino != change.inode || roots_.ignored(name)) continue;
      found.push_back({change.kind, name, "", false, change.pid});
    }
  }
  return found;
}

// Records a batch of live changes in one write transaction. Each change is compared with its
// baseline row and the row is updated, and an event is written only where the difference matters.
// After the commit, the changes go to the journal when enabled and the events to the sink.
void FileWatcher::record_live(std::vector<FileChange> changes, const char* method) {
  if (changes.empty()) return;
  std::map<int, Actor> actors;
  std::optional<bool> lock_held;
  // Attribution is looked up once per pid per batch. Changes with no pid check the dpkg lock once
  // per batch instead.
  auto actor_for = [&](int pid) {
    if (pid > 0) {
      auto found = actors.find(pid);
      if (found == actors.end()) found = actors.emplace(pid, attribute_process(pid)).first;
      return found->second;
    }
    if (!lock_held) lock_held = dpkg_lock_held();
    Actor unknown;
    if (*lock_held) unknown.package_manager = "dpkg";
    return unknown;
  };
  struct Recorded {
    FileChange change;
    Actor actor;
  };
  std::vector<Recorded> recorded;
  const auto written = database_.write([&](store::Connection& connection) {
    // Cleared on entry, so recorded holds only what this run of the lambda emitted, matching the
    // events it returns.
    recorded.clear();
    std::vector<store::Event> events;
    store::Transaction transaction(connection);
    // before: the baseline's row; after: the disk's state now.
    auto emit = [&](const FileChange& change, const std::string& detail = "", const FileState* before = nullptr,
                    const FileState* after = nullptr) {
      const auto actor = actor_for(change.pid);
      events.push_back(file_event(event_time(), hostname_, change, actor, method, detail));
      events.back().change = change_details(before, after, actor);
      recorded.push_back({change, actor});
    };
    // A directory that appeared brings what was put in it before anyone watched it.
    auto adopt_tree = [&](const FileChange& change) {
      for (const auto& listed : list_tree(change.path, roots_)) {
        const auto& path = listed.path;
        // Paths already in the baseline are skipped, so seeing a directory again adds only what is
        // new under it.
        if (path == change.path || baseline_row(connection, path)) continue;
        auto state = read_file_state(path, nullptr);
        if (!state) continue;
        inodes_.add(path, *state);
        put_baseline_row(connection, path, *state);
        emit({ChangeKind::created, path, "", is_directory(*state), change.pid}, "", nullptr, &*state);
      }
    };
    for (const auto& change : changes) {
      const auto row = baseline_row(connection, change.path);
      switch (change.kind) {
        case ChangeKind::created:
        case ChangeKind::modified:
        case ChangeKind::attributes: {
          // The row is passed as previous, so an unchanged file keeps its hash without being read.
          const auto state = read_file_state(change.path, row ? &*row : nullptr);
          if (!state) {
            // Created and gone again before we looked: still worth saying.
            if (change.kind == ChangeKind::created && !row) emit(change, "gone again");
            break;
          }
          inodes_.add(change.path, *state);
          put_baseline_row(connection, change.path, *state);
          // A path the baseline lacks is reported as created, whatever kind the listener gave.
          if (!row) {
            emit({ChangeKind::created, change.path, "", is_directory(*state), change.pid}, "", nullptr, &*state);
          } else {
            const auto difference = compare_states(*row, *state);
            // A content difference on what is now a directory is reported as attributes.
            // times_only and none emit nothing, though the row above was still rewritten.
            if (difference == Difference::content && !is_directory(*state)) {
              emit({ChangeKind::modified, change.path, "", false, change.pid}, "", &*row, &*state);
            } else if (difference == Difference::attributes || difference == Difference::content) {
              emit({ChangeKind::attributes, change.path, "", is_directory(*state), change.pid}, "", &*row, &*state);
            }
          }
          // Runs on every sighting of a directory, not only when it is created.
          if (is_directory(*state)) adopt_tree(change);
          break;
        }
        case ChangeKind::deleted:
          // The baseline row, not the report, decides whether a subtree is removed.
          if (row && is_directory(*row)) {
            delete_baseline_tree(connection, change.path);
          } else {
            delete_baseline_row(connection, change.path);
          }
          emit(change, "", row ? &*row : nullptr);
          break;
        case ChangeKind::renamed: {
          // Read with no previous state, so the renamed path is hashed afresh.
          const auto state = read_file_state(change.new_path, nullptr);
          // A directory's rows move under the new prefix. A file's old row is dropped and the new
          // row is written from disk just below.
          if (row && is_directory(*row)) {
            move_baseline_tree(connection, change.path, change.new_path);
          } else {
            delete_baseline_row(connection, change.path);
          }
          if (state) {
            inodes_.add(change.new_path, *state);
            put_baseline_row(connection, change.new_path, *state);
          }
          emit(change, "", row ? &*row : nullptr, state ? &*state : nullptr);
          break;
        }
      }
    }
    store::insert_events(connection, events);
    transaction.commit();
    return events;
  });
  if (!written) {
    add_problem("recording file changes failed: " + written.error().message + "; a rescan will find them");
    // Nothing of this batch was stored, so a rescan within ten seconds has to find it.
    next_rescan_ = std::min(next_rescan_, std::chrono::steady_clock::now() + kRetryAfterFailure);
    return;
  }
  events_recorded_ += written->size();
  if (settings_.journal_entries) {
    for (const auto& [change, actor] : recorded) {
      if (auto sent = write_file_change_to_journal(change, actor, roots_.root_of(change.path).value_or("")); !sent) {
        log_("files: " + sent.error().message);
        // Stops at the first journal failure, logging it once for the batch.
        break;
      }
    }
  }
  if (sink_ && !written->empty()) sink_->committed(*written, Freshness::live);
}

void FileWatcher::run() {
  // Without the tables nothing can be recorded, so the thread ends with the status failed.
  if (auto created = database_.write([](store::Connection& c) { create_baseline_table(c); }); !created) {
    add_problem("cannot keep a baseline: " + created.error().message);
    publish_status("failed");
    return;
  }
  set_up_listeners();
  // Listening starts before the start-up scan, so nothing falls between the two; what both see is recorded once.
  last_root_check_ms_ = store::now_unix_ms();
  for (auto& root : root_states_) {
    const auto identity = root_identity(root.path);
    root.present = identity.has_value();
    if (root.present) {
      root.device = identity->first;
      root.inode = identity->second;
      watch_root(root);
    } else {
      // A root missing at start is unwatched from then on, until check_roots finds it.
      root.unwatched_since_ms = last_root_check_ms_;
      add_problem("watched root " + root.path + " is missing; watching for it to come back");
    }
  }
  // Set before the start-up rescan so that a failing root can still pull it earlier through
  // rescan_root's min.
  next_rescan_ = std::chrono::steady_clock::now() + std::chrono::seconds(settings_.rescan_seconds);
  publish_status("scanning");
  rescan_all("start");
  publish_status("watching");

  auto next_root_check = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRootCheckMs);
  while (!stopping_) {
    // The eventfd is always descriptors[0]; the listeners follow it.
    std::vector<pollfd> descriptors{{wake_fd_, POLLIN, 0}};
    for (auto* listener : {fanotify_.get(), inotify_.get()}) {
      if (listener) descriptors.push_back({listener->descriptor(), POLLIN, 0});
    }
    const auto now = std::chrono::steady_clock::now();
    const auto wait = std::min(next_rescan_, next_root_check) - now;
    // A deadline already past gives a zero timeout, so poll returns at once.
    const int timeout = static_cast<int>(
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()));
    const int ready = ::poll(descriptors.data(), descriptors.size(), timeout);
    if (stopping_) break;
    // A filesystem mark wakes us for every change on the filesystem, mostly outside the roots: a short pause
    // lets them gather, so a busy disk costs a few reads a second rather than one per change.
    if (ready > 0 && !(descriptors[0].revents & POLLIN)) std::this_thread::sleep_for(kGatherTime);
    // Reading resets the eventfd's counter. Being non-blocking, it returns at once when nothing
    // was written.
    std::uint64_t drained = 0;
    (void)!::read(wake_fd_, &drained, sizeof drained);

    bool overflow = false;
    std::vector<std::string> roots_gone;
    for (auto* listener : {fanotify_.get(), inotify_.get()}) {
      if (!listener) continue;
      ListenerOutput out;
      // Every listener is read on each pass, whether poll marked it ready or not.
      listener->read(out);
      for (const auto& problem : out.problems) add_problem(problem);
      if (!out.problems.empty()) publish_status("watching");
      overflow = overflow || out.overflow;
      auto linked = known_names(out.inode_changes);
      out.changes.insert(out.changes.end(), linked.begin(), linked.end());
      // A listener's own changes and the names resolved from its inode reports are recorded
      // together, one transaction per listener.
      record_live(std::move(out.changes), listener->method());
      roots_gone.insert(roots_gone.end(), out.roots_gone.begin(), out.roots_gone.end());
    }
    if (!roots_gone.empty()) {
      // Reported roots are checked at once, and the periodic check starts its interval over.
      check_roots(roots_gone);
      next_root_check = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRootCheckMs);
    }
    // exchange clears the request as it reads it, so a request arriving during the rescan causes
    // another pass.
    if (overflow || rescan_requested_.exchange(false)) {
      const auto at = store::iso_utc_millis(store::now_unix_ms());
      // Reset before the rescan, so a failure inside it can still bring the next one forward.
      next_rescan_ = std::chrono::steady_clock::now() + std::chrono::seconds(settings_.rescan_seconds);
      const bool recovered = rescan_all(overflow ? "queue overflow" : "asked");
      if (overflow) {
        add_problem("queue overflow at " + at +
                    (recovered ? ", recovered by rescan" : "; the rescan failed and is tried again shortly"));
      }
      publish_status("watching");
    }
    if (std::chrono::steady_clock::now() >= next_root_check) {
      check_roots();
      next_root_check = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRootCheckMs);
    }
    if (std::chrono::steady_clock::now() >= next_rescan_) {
      // Same order as above: the deadline is reset before rescan_all, so a failing root can
      // shorten it.
      next_rescan_ = std::chrono::steady_clock::now() + std::chrono::seconds(settings_.rescan_seconds);
      rescan_all("periodic");
      publish_status("watching");
    }
  }
  publish_status("stopped");
}

}  // namespace service::sources::files
