#include "sources/journal/journal_reader.h"

#include "platform/local_host.h"

#include "sources/journal/file_change_entry.h"
#include "sources/journal/journal_cursor_store.h"
#include "sources/journal/journal_entry_event.h"
#include "sources/journal/journal_source_status.h"
#include "sources/journal/sshd_attempts.h"
#include "sources/journal/this_machine_checks.h"
#include "store/record_writer.h"
#include "store/utc_time.h"

#include <malloc.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>

namespace service::sources::journal {
namespace {

constexpr std::size_t kLargestField = 64 * 1024;

std::string field(sd_journal* journal, const char* name) {
  const void* data = nullptr;
  std::size_t length = 0;
  if (sd_journal_get_data(journal, name, &data, &length) < 0) return {};
  const std::size_t prefix = std::strlen(name) + 1;
  if (length < prefix) return {};
  return std::string(static_cast<const char*>(data) + prefix, length - prefix);
}

JournalEntry read_entry(sd_journal* journal, bool with_file_fields) {
  JournalEntry entry;
  std::uint64_t realtime = 0;
  if (sd_journal_get_realtime_usec(journal, &realtime) >= 0) entry.realtime_us = static_cast<std::int64_t>(realtime);
  entry.message_id = field(journal, "MESSAGE_ID");
  entry.hostname = field(journal, "_HOSTNAME");
  entry.systemd_unit = field(journal, "_SYSTEMD_UNIT");
  if (with_file_fields && entry.message_id == kFileChangeMessageId) {
    entry.qw_path = field(journal, "QW_PATH");
    entry.qw_change = field(journal, "QW_CHANGE");
    entry.qw_user = field(journal, "QW_USER");
    entry.qw_process = field(journal, "QW_PROCESS");
    entry.qw_root = field(journal, "QW_ROOT");
    return entry;
  }
  entry.exe = field(journal, "_EXE");
  entry.comm = field(journal, "_COMM");
  entry.uid = field(journal, "_UID");
  entry.pid = field(journal, "_PID");
  entry.syslog_facility = field(journal, "SYSLOG_FACILITY");
  entry.message = field(journal, "MESSAGE");
  return entry;
}

struct JournalHandle {
  sd_journal* journal = nullptr;
  JournalHandle() = default;
  JournalHandle(const JournalHandle&) = delete;
  JournalHandle& operator=(const JournalHandle&) = delete;
  ~JournalHandle() {
    if (journal != nullptr) sd_journal_close(journal);
  }
};

}  // namespace

bool machine_has_journal() {
  std::error_code error;
  if (std::filesystem::exists("/run/systemd/journal/socket", error)) return true;
  for (const char* directory : {"/var/log/journal", "/run/log/journal"}) {
    for (std::filesystem::recursive_directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
      if (it->path().extension() == ".journal") return true;
    }
    error.clear();
  }
  return false;
}

JournalReader::JournalReader(store::Database& database, const geo::IpLocator& locator, EventSink& sink,
                             JournalReaderConfig config, Log log)
    : database_(database), locator_(locator), sink_(sink), config_(std::move(config)), log_(std::move(log)) {
  stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = std::thread([this] { run(); });
}

JournalReader::~JournalReader() {
  stop();
  if (thread_.joinable()) thread_.join();
  if (stop_fd_ >= 0) close(stop_fd_);
}

void JournalReader::stop() {
  const std::uint64_t one = 1;
  if (stop_fd_ >= 0) (void)!write(stop_fd_, &one, sizeof one);
}

void JournalReader::run() {
  const std::string name = config_.directory.empty() ? "the local journal" : config_.directory;
  JournalSourceStatus status;
  status.directory = config_.directory;
  const auto publish = [&] {
    if (config_.status != nullptr) {
      config_.status->publish(journal_status_name(config_.directory), journal_status_json(status));
    }
  };
  const auto fail = [&](const std::string& what, int error) {
    log_("journal: " + name + ": " + what + ": " + std::strerror(-error) + "; not reading it");
    failed_ = true;
    status.state = error == -EACCES || error == -EPERM ? JournalState::no_access : JournalState::failed;
    status.problem = what + ": " + std::strerror(-error);
    publish();
  };
  std::optional<JournalHandle> handle;
  sd_journal* journal = nullptr;
  const auto open_journal = [&]() -> int {
    handle.reset();
    handle.emplace();
    // Every file of this machine, the users' own among them: sudo and su run under the caller's uid, and journald
    // keeps such entries in that user's file.
    const int opened = config_.directory.empty()
                           ? sd_journal_open(&handle->journal, SD_JOURNAL_LOCAL_ONLY)
                           : sd_journal_open_directory(&handle->journal, config_.directory.c_str(), 0);
    if (opened < 0) return opened;
    journal = handle->journal;
    sd_journal_set_data_threshold(journal, kLargestField);
    // Only the programs' own entries come out of the query: anyone else's, whatever they call themselves, cost the
    // journal's index look-up and are never read.
    for (const auto& path : auth_program_paths()) sd_journal_add_match(journal, ("_EXE=" + path).c_str(), 0);
    if (config_.read_file_changes) {
      sd_journal_add_disjunction(journal);
      const std::string match = std::string("MESSAGE_ID=") + kFileChangeMessageId;
      sd_journal_add_match(journal, match.c_str(), 0);
    }
    return 0;
  };
  int r = open_journal();
  // systemd-journal-remote makes its directory when the first host sends: until then there is nothing to read, and
  // whatever it holds once it appears arrived after the start.
  const bool appears_later = r == -ENOENT && !config_.directory.empty();
  if (appears_later) {
    log_("journal: " + name + ": not there yet; reading it once it appears");
    status.state = JournalState::missing;
    publish();
    while ((r = open_journal()) == -ENOENT) {
      pollfd stop{stop_fd_, POLLIN, 0};
      if (poll(&stop, 1, 1000) > 0) return;
    }
  }
  if (r < 0) return fail("cannot open", r);
  status.state = JournalState::reading;
  // libsystemd leaves out the files it may not read: this machine keeps a journal, so none at all means no access.
  if (config_.directory.empty() && sd_journal_has_persistent_files(journal) <= 0 &&
      sd_journal_has_runtime_files(journal) <= 0) {
    status.state = JournalState::no_access;
    status.problem = "none of this machine's journal files may be read by the service";
  }
  publish();

  const std::string local_host = platform::local_host_name();
  const bool this_machine = config_.directory.empty();
  ThisMachineChecks checks;
  const IsSystemFile is_system_file = [&](const std::string& path) { return checks.is_system_file(path); };
  const UserNameOf user_name_of = [&](const std::string& uid) { return checks.user_name(uid); };
  SshdAttempts sshd_attempts;
  const EntryRules rules{config_.read_file_changes, this_machine ? &is_system_file : nullptr,
                         this_machine ? &user_name_of : nullptr, &sshd_attempts};
  const std::string cursor_key = config_.cursor_key();
  std::optional<std::string> last_cursor;
  if (auto stored = database_.read([&](store::Connection& c) { return load_cursor(c, cursor_key); }); stored) {
    last_cursor = *stored;
  } else {
    return fail("cannot read its cursor (" + stored.error().message + ")", -EIO);
  }

  // The newest entry when reading starts: whatever follows it is live, also when it arrives while the backlog is
  // still being read. None: the journal was empty or appeared after the start, so everything read is new.
  std::optional<std::string> newest_at_start;
  std::uint64_t newest_at_start_us = 0;
  if (!appears_later && sd_journal_seek_tail(journal) >= 0 && sd_journal_previous(journal) > 0) {
    sd_journal_get_realtime_usec(journal, &newest_at_start_us);
    char* cursor_text = nullptr;
    if (sd_journal_get_cursor(journal, &cursor_text) >= 0) {
      newest_at_start = cursor_text;
      free(cursor_text);
    }
  }
  bool live = !newest_at_start;
  const bool resuming = last_cursor.has_value();
  // Without history, reading starts after that entry; a later seek (rotation, a failure) must start there too, or
  // it would skip what arrived since. An empty journal is read from its head.
  if (!last_cursor && config_.history_days == 0) last_cursor = newest_at_start;

  // Places the journal so that the next sd_journal_next() gives the first entry not yet committed. Returns whether
  // the current entry is already that one (the cursor's entry is gone, and seeking landed just after it).
  bool current_is_new = false;
  const auto position = [&]() -> int {
    current_is_new = false;
    if (last_cursor) {
      int s = sd_journal_seek_cursor(journal, last_cursor->c_str());
      if (s < 0) return s;
      s = sd_journal_next(journal);
      if (s > 0 && sd_journal_test_cursor(journal, last_cursor->c_str()) <= 0) current_is_new = true;
      if (s > 0 && !current_is_new && newest_at_start &&
          sd_journal_test_cursor(journal, newest_at_start->c_str()) > 0) {
        live = true;
      }
      return s < 0 ? s : 0;
    }
    if (config_.history_days == 0) return sd_journal_seek_head(journal);
    const auto now_us = static_cast<std::uint64_t>(store::now_unix_ms()) * 1000;
    const std::uint64_t back = static_cast<std::uint64_t>(config_.history_days) * 86400ULL * 1000000ULL;
    return sd_journal_seek_realtime_usec(journal, now_us > back ? now_us - back : 0);
  };
  if (r = position(); r < 0) return fail("cannot seek", r);
  int journal_fd = sd_journal_get_fd(journal);
  if (journal_fd < 0) return fail("cannot watch", journal_fd);
  log_("journal: reading " + name + (resuming ? " from where it stopped" : ""));

  // After a failure: a second's pause, then reading on from the last committed entry. False: stopping, or the
  // journal cannot be placed (said).
  const auto read_again_after_a_pause = [&]() -> bool {
    pollfd stop{stop_fd_, POLLIN, 0};
    if (poll(&stop, 1, 1000) > 0) return false;
    if (const int s = position(); s < 0) {
      fail("cannot seek", s);
      return false;
    }
    return true;
  };

  // Committed events go to detection: those up to the newest entry at start as history, the rest live.
  const auto hand_on = [&](const std::vector<store::Event>& events, std::size_t first_live) {
    if (events.empty()) return;
    if (first_live == 0) return sink_.committed(events, Freshness::live);
    if (first_live >= events.size()) return sink_.committed(events, Freshness::history);
    const auto split = events.begin() + static_cast<std::ptrdiff_t>(first_live);
    sink_.committed(std::vector<store::Event>(events.begin(), split), Freshness::history);
    sink_.committed(std::vector<store::Event>(split, events.end()), Freshness::live);
  };

  std::vector<store::Event> batch;
  bool look_again = false;
  std::int64_t last_read_us = 0;
  for (;;) {
    batch.clear();
    const auto batch_started_ms = store::now_unix_ms();
    std::size_t entries = 0;
    // Where the batch's live events begin; applied only once the batch is stored.
    bool live_after = live;
    std::size_t first_live = live ? 0 : SIZE_MAX;
    while (entries < config_.batch_size) {
      if (current_is_new) {
        current_is_new = false;
        r = 1;
      } else {
        r = sd_journal_next(journal);
      }
      if (r <= 0) break;
      ++entries;
      auto entry = read_entry(journal, config_.read_file_changes);
      last_read_us = entry.realtime_us;
      if (entry.hostname.empty()) entry.hostname = local_host;
      if (auto event = event_from_entry(entry, rules, locator_)) {
        // This machine's entries are stamped by journald as it receives them (counted at their own time); another
        // host's carry that host's clock, and reach this service now.
        if (!this_machine) event->received_unix_ms = batch_started_ms;
        batch.push_back(std::move(*event));
      }
      if (!live_after && sd_journal_test_cursor(journal, newest_at_start->c_str()) > 0) {
        live_after = true;
        first_live = batch.size();
      }
    }
    if (r < 0) {
      // What this batch read is dropped and read again: stored with the cursor of the new position, it would be
      // stored twice.
      log_("journal: " + name + ": reading failed (" + std::strerror(-r) + "); seeking again");
      if (!read_again_after_a_pause()) return;
      continue;
    }
    if (entries > 0) {
      char* cursor_text = nullptr;
      if (const int c = sd_journal_get_cursor(journal, &cursor_text); c < 0) return fail("cannot take a cursor", c);
      std::string cursor(cursor_text);
      free(cursor_text);
      const auto written = database_.write([&](store::Connection& connection) {
        store::Transaction transaction(connection);
        store::insert_events(connection, batch);
        save_cursor(connection, cursor_key, cursor);
        transaction.commit();
      });
      if (!written) {
        // Nothing of the batch is stored: read it again from the last committed cursor after a pause.
        log_("journal: " + name + ": storing failed (" + written.error().message + "); retrying");
        if (!read_again_after_a_pause()) return;
        continue;
      }
      last_cursor = std::move(cursor);
      entries_committed_ += entries;
      live = live_after;
      hand_on(batch, first_live);
      // A full batch leaves more to read: the newest entry at the start is the newest known.
      status.state = JournalState::reading;
      status.problem.clear();
      status.last_entry_us = last_read_us;
      status.behind_us =
          r > 0 ? std::max<std::int64_t>(0, static_cast<std::int64_t>(newest_at_start_us) - last_read_us) : 0;
      publish();
    }
    if (r > 0) continue;  // the batch was full: more to read
    if (entries == 0 && look_again) {
      // Woken, yet nothing new: with matches, libsystemd can miss an entry appended while it was reading until
      // the next one arrives. A fresh seek from the last committed entry finds it.
      look_again = false;
      if (const int s = position(); s < 0) return fail("cannot seek", s);
      continue;
    }
    if (!caught_up_) {
      caught_up_ = true;
      if (status.state == JournalState::reading) {
        status.behind_us = 0;
        publish();
      }
      live = true;  // also when the newest entry at start was removed before it was read
      log_("journal: " + name + ": caught up; new entries are live from here on");
      // What the backlog took is not needed to follow: the store's page cache, the location database's pages and
      // the journal files' mapped windows (given back by opening the journal afresh, at the same place).
      database_.release_memory();
      locator_.release_memory();
      if (r = open_journal(); r < 0) return fail("cannot open again", r);
      if (r = position(); r < 0) return fail("cannot seek", r);
      if (journal_fd = sd_journal_get_fd(journal); journal_fd < 0) return fail("cannot watch", journal_fd);
      malloc_trim(0);
      continue;
    }

    std::uint64_t timeout_us = 0;
    int timeout_ms = -1;
    if (sd_journal_get_timeout(journal, &timeout_us) >= 0 && timeout_us != UINT64_MAX) {
      const auto now_us = static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
              .count());
      timeout_ms = timeout_us > now_us ? static_cast<int>((timeout_us - now_us + 999) / 1000) : 0;
    }
    // Also look every second: for an entry missed as above, and for a journal on a file system without inotify.
    if (timeout_ms < 0 || timeout_ms > 1000) timeout_ms = 1000;
    pollfd fds[2] = {{journal_fd, static_cast<short>(sd_journal_get_events(journal)), 0}, {stop_fd_, POLLIN, 0}};
    if (poll(fds, 2, timeout_ms) < 0 && errno != EINTR) return fail("cannot wait", -errno);
    if (fds[1].revents != 0) return;
    look_again = true;
    const int change = sd_journal_process(journal);
    if (change == SD_JOURNAL_INVALIDATE) {
      // Files came or went (rotation, vacuum): take up again from the last committed entry.
      if (const int s = position(); s < 0) return fail("cannot seek after rotation", s);
    } else if (change < 0) {
      return fail("cannot follow", change);
    }
  }
}

}  // namespace service::sources::journal
