#pragma once
// File changes seen by the service on another host travel to the watching host as journal entries of their own
// (systemd-journal-upload → systemd-journal-remote). The files source of that host writes them with sd_journal_send;
// this reads them back into events. Only entries written from the service's own unit count: any user of that host
// could send an entry with the same MESSAGE_ID, but not from inside a system unit's cgroup.

#include <optional>
#include <string>

namespace service::sources::journal {

inline constexpr const char* kFileChangeMessageId = "b2c8f0e45a1d4e7a9c3f6d8e1a2b4c70";
inline constexpr const char* kServiceUnit = "quellwatch-service.service";

struct FileChangeFields {
  std::string systemd_unit;  // _SYSTEMD_UNIT
  std::string path;          // QW_PATH
  std::string change;        // QW_CHANGE: created, deleted, modified, attributes, renamed
  std::string user;          // QW_USER
  std::string process;       // QW_PROCESS
  std::string root;          // QW_ROOT
};

struct FileChangeRecord {
  std::string type;  // "File Create", "File Delete", "File Modify"
  std::string severity;
  std::string username;
  std::string message;
};

std::optional<FileChangeRecord> parse_file_change(const FileChangeFields& fields);

}  // namespace service::sources::journal
