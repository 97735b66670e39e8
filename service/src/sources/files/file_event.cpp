/*
 * Turns a FileChange and its attributed actor into a store::Event. The type, source, severity and
 * message follow from the change kind and from whether a package manager made the change. It also
 * reads the path back out of such a message, relying on every head starting "File " and ending ":
 * " right before the path.
 */
#include "sources/files/file_event.h"

#include "text/utf8_cut.h"

namespace service::sources::files {
namespace {

// A path is recorded whole up to this length; beyond it (a tree made that deep on purpose) it is cut, so that one
// change cannot make a record of any size.
constexpr std::size_t kLongestPathInMessage = 16 * 1024;

// Modified and attributes share one event type, and only the message head tells them apart. The
// return after the switch covers a value outside the enumerators.
const char* type_of(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::created:
      return kFileCreateType;
    case ChangeKind::deleted:
      return kFileDeleteType;
    case ChangeKind::renamed:
      return kFileRenameType;
    case ChangeKind::modified:
    case ChangeKind::attributes:
      return kFileModifyType;
  }
  return kFileModifyType;
}

std::string message_head(ChangeKind kind) {
  return kind == ChangeKind::attributes ? "File attributes changed: " : std::string("File ") + change_word(kind) + ": ";
}

}  // namespace

store::Event file_event(std::int64_t unix_ms, const std::string& hostname, const FileChange& change, const Actor& actor,
                        const std::string& method, const std::string& detail) {
  store::Event event;
  event.unix_ms = unix_ms;
  event.hostname = hostname;
  event.type = type_of(change.kind);
  event.operating_system = "Linux";
  event.username = actor.user;
  const bool packaged = !actor.package_manager.empty();
  event.source = packaged ? kPackageManagerSource : method;
  // A package manager's change is info whatever its kind. Otherwise a deletion is critical and
  // anything else a warning.
  event.severity = packaged ? "info" : change.kind == ChangeKind::deleted ? "critical" : "warning";
  event.message = message_head(change.kind) + text::cut_at_character(change.path, kLongestPathInMessage);
  if (change.kind == ChangeKind::renamed)
    event.message += " -> " + text::cut_at_character(change.new_path, kLongestPathInMessage);
  if (!detail.empty()) event.message += " (" + detail + ")";
  if (!actor.process.empty()) {
    // The uid is added only when attribution found one.
    event.message += " by " + actor.process + " (pid " + std::to_string(actor.pid) +
                     (actor.uid ? ", uid " + std::to_string(*actor.uid) : std::string()) + ")";
  }
  if (packaged) event.message += " [package manager: " + actor.package_manager + "]";
  return event;
}

std::optional<std::string> file_event_path_text(const store::Event& event) {
  if (event.type != kFileCreateType && event.type != kFileDeleteType && event.type != kFileModifyType &&
      event.type != kFileRenameType) {
    return std::nullopt;
  }
  // rfind with position 0 tests only whether the message starts with "File ".
  if (event.message.rfind("File ", 0) != 0) return std::nullopt;
  // The first ": /" marks the end of the head, and the result runs from the slash to the end.
  // Example: "File deleted: /etc/x by rm (pid 4)" gives "/etc/x by rm (pid 4)".
  const auto colon = event.message.find(": /");
  if (colon == std::string::npos) return std::nullopt;
  return event.message.substr(colon + 2);
}

}  // namespace service::sources::files
