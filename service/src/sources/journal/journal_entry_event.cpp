/*
 * Turns one journal entry into a stored event, or into nothing when the entry is not one the
 * service records. An entry whose message id marks a file change takes the file-change path: it is
 * parsed only when the rules allow and never reaches the auth parser. Every other entry must pass
 * trusted_auth_program, parse as an auth line and pass names_its_caller. The sshd tally, when
 * given, decides the event's count, and the locator adds city and country from the address.
 */
#include "sources/journal/journal_entry_event.h"

#include "sources/journal/auth_line_parser.h"
#include "sources/journal/file_change_entry.h"
#include "text/utf8_cut.h"

namespace service::sources::journal {
namespace {

constexpr std::size_t kLongestMessage = 2048;
constexpr std::size_t kLongestHostname = 255;

}  // namespace

std::optional<store::Event> event_from_entry(const JournalEntry& entry, const EntryRules& rules,
                                             const geo::IpLocator& locator) {
  store::Event event;
  // The journal stamps microseconds; integer division truncates, so 1,700,000,000,123,456 µs
  // becomes 1,700,000,000,123 ms.
  event.unix_ms = entry.realtime_us / 1000;
  event.hostname = text::cut_at_character(entry.hostname, kLongestHostname);
  // The console's badge knows operating systems by family; every journal is a Linux one.
  event.operating_system = "Linux";
  if (entry.message_id == kFileChangeMessageId) {
    // Dropped rather than parsed as an auth line, so a file-change entry never becomes a login
    // event.
    if (!rules.read_file_changes) return std::nullopt;
    const auto change = parse_file_change(
        {entry.systemd_unit, entry.qw_path, entry.qw_change, entry.qw_user, entry.qw_process, entry.qw_root});
    if (!change) return std::nullopt;
    event.type = change->type;
    event.severity = change->severity;
    event.source = "files";
    event.username = text::cut_at_character(change->username, 256);
    event.message = text::cut_at_character(change->message, kLongestMessage);
    return event;
  }
  const auto program =
      trusted_auth_program({entry.exe, entry.comm, entry.uid, entry.syslog_facility}, rules.is_system_file);
  if (!program) return std::nullopt;
  const auto record = parse_auth_line(*program, entry.message);
  if (!record || !names_its_caller(*program, entry.uid, record->username, rules.user_name_of)) return std::nullopt;
  // Without a tally, event.counts keeps its default.
  if (rules.sshd_attempts != nullptr) {
    // The connection key is the uncut hostname plus the pid, and the time is this event's
    // millisecond stamp.
    event.counts = rules.sshd_attempts->counts(entry.hostname, entry.pid, *record, event.unix_ms);
  }
  event.type = record->type;
  event.severity = record->severity;
  event.source = record->source;
  event.username = record->username;
  event.ip_address = record->ip_address;
  const auto location = locator.locate(record->ip_address);
  event.city = location.city;
  event.country = location.country;
  event.message = text::cut_at_character(entry.message, kLongestMessage);
  return event;
}

}  // namespace service::sources::journal
