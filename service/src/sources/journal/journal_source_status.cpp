/*
 * Renders one journal source's status as the JSON object for the status board, under the same name
 * that journal_status_name gives its board slot. lastEntry and behindSeconds are always present,
 * as null when unknown; problem appears only when set.
 */
#include "sources/journal/journal_source_status.h"

#include "store/utc_time.h"

namespace service::sources::journal {
namespace {

const char* state_text(JournalState state) {
  switch (state) {
    case JournalState::reading:
      return "reading";
    case JournalState::missing:
      return "missing";
    case JournalState::no_access:
      return "no access";
    case JournalState::failed:
      return "failed";
  }
  // Reached only for a value outside the enum, which then reads as failed.
  return "failed";
}

}  // namespace

std::string journal_status_name(const std::string& directory) {
  return directory.empty() ? "journal" : "journal " + directory;
}

nlohmann::json journal_status_json(const JournalSourceStatus& status) {
  nlohmann::json json{{"name", journal_status_name(status.directory)},
                      {"journal", status.directory.empty() ? "this machine" : status.directory},
                      {"state", state_text(status.state)},
                      {"lastEntry", nullptr},
                      {"behindSeconds", nullptr}};
  if (status.last_entry_us) json["lastEntry"] = store::iso_utc_millis(*status.last_entry_us / 1000);
  // Truncates to whole seconds: 2,500,000 µs gives 2.
  if (status.behind_us) json["behindSeconds"] = *status.behind_us / 1'000'000;
  if (!status.problem.empty()) json["problem"] = status.problem;
  return json;
}

}  // namespace service::sources::journal
