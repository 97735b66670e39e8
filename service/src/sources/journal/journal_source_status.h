#pragma once
// What one journal source says about itself on GET /api/status, beside the file roots: whether it is read, waits
// for its directory, may not be read or gave up, the time of the last entry read and how far that lags behind the
// newest entry the reader knows of.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace service::sources::journal {

enum class JournalState { reading, missing, no_access, failed };

struct JournalSourceStatus {
  std::string directory;  // empty: this machine's own journal
  JournalState state = JournalState::reading;
  std::optional<std::int64_t> last_entry_us;  // the own time of the last entry read
  std::optional<std::int64_t> behind_us;      // how far the newest entry known is ahead of it
  std::string problem;                        // what went wrong, when something did
};

// The status board's name for a journal source: "journal" for this machine's, "journal DIRECTORY" for another's.
std::string journal_status_name(const std::string& directory);

nlohmann::json journal_status_json(const JournalSourceStatus& status);

}  // namespace service::sources::journal
