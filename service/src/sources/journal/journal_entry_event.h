#pragma once
// One journal entry's fields, as the reader took them, turned into the event they stand for (or none).

#include "geo/ip_locator.h"
#include "sources/journal/auth_program_trust.h"
#include "sources/journal/sshd_attempts.h"
#include "store/records.h"

#include <cstdint>
#include <optional>
#include <string>

namespace service::sources::journal {

struct JournalEntry {
  std::int64_t realtime_us = 0;
  std::string hostname;  // _HOSTNAME
  std::string exe;       // _EXE
  std::string comm;      // _COMM
  std::string uid;       // _UID
  std::string pid;       // _PID
  std::string systemd_unit;
  std::string syslog_facility;
  std::string message;
  std::string message_id;
  std::string qw_path, qw_change, qw_user, qw_process, qw_root;
};

// How the entries of one journal are judged.
struct EntryRules {
  // File-change entries count only from other hosts' journals: this host's own come from the files source.
  bool read_file_changes = false;
  // This machine's files and accounts, for its own entries; null for other hosts'.
  const IsSystemFile* is_system_file = nullptr;
  const UserNameOf* user_name_of = nullptr;
  // Which sshd lines add a try; kept across the entries of one journal.
  SshdAttempts* sshd_attempts = nullptr;
};

std::optional<store::Event> event_from_entry(const JournalEntry& entry, const EntryRules& rules,
                                             const geo::IpLocator& locator);

}  // namespace service::sources::journal
