#pragma once
// Reads one journal (the machine's own, or a directory that systemd-journal-remote writes) on a thread of its own,
// which alone touches the sd_journal handle: waits with poll() on the journal's descriptor, turns the entries of
// sshd, sudo, su and login (and, from other hosts, the service's file-change entries) into events, and writes each
// batch with the journal cursor in one transaction. After the commit the batch goes to the sink: entries that were
// in the journal when reading started are history, the rest live.

#include "geo/ip_locator.h"
#include "sources/event_sink.h"
#include "sources/source_status.h"
#include "store/database.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace service::sources::journal {

struct JournalReaderConfig {
  // Empty: this machine's own journal files (the system's and every user's); else a directory of journal files.
  std::string directory;
  // File-change entries are read from other hosts' journals only: this host's own changes come from the files
  // source directly.
  bool read_file_changes = false;
  // Without a stored cursor: read back this many days (0: start at the end).
  int history_days = 7;
  std::size_t batch_size = 16000;
  // Where the reader says how it is doing (GET /api/status); none: nowhere.
  StatusBoard* status = nullptr;
  // Where this journal's cursor is kept (one row per journal read).
  std::string cursor_key() const { return directory.empty() ? "journal" : "journal:" + directory; }
};

class JournalReader {
 public:
  using Log = std::function<void(const std::string&)>;
  JournalReader(store::Database& database, const geo::IpLocator& locator, EventSink& sink, JournalReaderConfig config,
                Log log);
  JournalReader(const JournalReader&) = delete;
  JournalReader& operator=(const JournalReader&) = delete;
  ~JournalReader();  // stops and joins

  void stop();
  // Entries read and committed so far, and whether the reader has once reached the end of the journal.
  std::uint64_t entries_committed() const { return entries_committed_.load(); }
  bool caught_up() const { return caught_up_.load(); }
  bool failed() const { return failed_.load(); }

 private:
  void run();

  store::Database& database_;
  const geo::IpLocator& locator_;
  EventSink& sink_;
  JournalReaderConfig config_;
  Log log_;
  int stop_fd_ = -1;
  std::atomic<std::uint64_t> entries_committed_{0};
  std::atomic<bool> caught_up_{false};
  std::atomic<bool> failed_{false};
  std::thread thread_;
};

// True when this machine keeps a journal the service can read (journald runs, or journal files exist).
bool machine_has_journal();

}  // namespace service::sources::journal
