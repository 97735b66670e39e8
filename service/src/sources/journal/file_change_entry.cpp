/*
 * Turns a file-change entry's fields into an event record, after checking the sending unit and
 * that the path is absolute.
 */
#include "sources/journal/file_change_entry.h"

namespace service::sources::journal {

std::optional<FileChangeRecord> parse_file_change(const FileChangeFields& fields) {
  if (fields.systemd_unit != kServiceUnit || fields.path.empty() || fields.path.front() != '/') return std::nullopt;
  FileChangeRecord record;
  std::string verb;
  // Attribute changes and renames are modifications of what the root holds: they count with the modifications.
  if (fields.change == "created") {
    record.type = "File Create";
    verb = "created";
  } else if (fields.change == "deleted") {
    record.type = "File Delete";
    verb = "deleted";
  } else if (fields.change == "modified") {
    record.type = "File Modify";
    verb = "modified";
  } else if (fields.change == "attributes") {
    record.type = "File Modify";
    verb = "attributes changed";
  } else if (fields.change == "renamed") {
    record.type = "File Modify";
    verb = "renamed";
  } else {
    return std::nullopt;
  }
  // Only deletions are warnings.
  record.severity = record.type == "File Delete" ? "warning" : "info";
  record.username = fields.user;
  // The optional parts follow when present: change "attributes", path "/etc/x", user "root",
  // process "vim" and root "/etc" give "File attributes changed: /etc/x by root (vim) under /etc".
  record.message = "File " + verb + ": " + fields.path;
  if (!fields.user.empty()) record.message += " by " + fields.user;
  if (!fields.process.empty()) record.message += " (" + fields.process + ")";
  if (!fields.root.empty()) record.message += " under " + fields.root;
  return record;
}

}  // namespace service::sources::journal
