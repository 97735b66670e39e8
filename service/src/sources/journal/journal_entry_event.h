#pragma once
// One journal entry's fields, as the reader took them, turned into the event they stand for (or none).

#include "geo/ip_locator.h"
#include "store/records.h"

#include <cstdint>
#include <optional>
#include <string>

namespace service::sources::journal {

struct JournalEntry {
  std::int64_t realtime_us = 0;
  std::string hostname;  // _HOSTNAME
  std::string comm;      // _COMM
  std::string uid;       // _UID
  std::string systemd_unit;
  std::string syslog_facility;
  std::string message;
  std::string message_id;
  std::string qw_path, qw_change, qw_user, qw_process, qw_root;
};

std::optional<store::Event> event_from_entry(const JournalEntry& entry, bool read_file_changes,
                                             const geo::IpLocator& locator);

}  // namespace service::sources::journal
