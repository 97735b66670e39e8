/*
 * Builds a journal entry's fields as NAME=value strings and sends them with sd_journal_sendv, one
 * iovec per field pointing into those strings. Unlike the event record, this message carries both
 * paths uncut.
 */
#include "sources/files/file_journal_entry.h"

#include <sys/uio.h>
#include <systemd/sd-journal.h>

#include <cstring>

namespace service::sources::files {

std::vector<std::string> file_change_journal_fields(const FileChange& change, const Actor& actor,
                                                    const std::string& root) {
  std::string message = std::string("File ") + change_word(change.kind) + ": " + change.path;
  if (change.kind == ChangeKind::renamed) message += " -> " + change.new_path;
  // PRIORITY uses syslog levels: 4 (warning) for a deletion, 5 (notice) for everything else.
  std::vector<std::string> fields{
      "MESSAGE=" + message,
      std::string("MESSAGE_ID=") + kFileChangeMessageId,
      "PRIORITY=" + std::string(change.kind == ChangeKind::deleted ? "4" : "5"),
      "QW_PATH=" + change.path,
      std::string("QW_CHANGE=") + change_word(change.kind),
      "QW_USER=" + actor.user,
      "QW_PROCESS=" + actor.process,
      "QW_ROOT=" + root,
  };
  // QW_NEW_PATH and QW_PACKAGE_MANAGER are appended only when they apply, so the number of fields
  // varies.
  if (change.kind == ChangeKind::renamed) fields.push_back("QW_NEW_PATH=" + change.new_path);
  if (!actor.package_manager.empty()) fields.push_back("QW_PACKAGE_MANAGER=" + actor.package_manager);
  return fields;
}

qw::Status write_file_change_to_journal(const FileChange& change, const Actor& actor, const std::string& root) {
  // sd_journal_sendv: values are sent as given, with no format string for a path to play with; a newline in a
  // path is carried by the native protocol's length-prefixed form.
  const auto fields = file_change_journal_fields(change, actor, root);
  std::vector<iovec> parts;
  parts.reserve(fields.size());
  // Each iovec points into a string of fields, which stays alive until sd_journal_sendv returns.
  for (const auto& field : fields) parts.push_back({const_cast<char*>(field.data()), field.size()});
  const int sent = sd_journal_sendv(parts.data(), static_cast<int>(parts.size()));
  // A negative return is a negated errno value, hence strerror(-sent).
  if (sent < 0) return qw::fail(std::string("writing to the journal failed: ") + std::strerror(-sent));
  return {};
}

}  // namespace service::sources::files
