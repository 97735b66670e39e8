/*
 * Checks the journal section key by key into a JournalSettings that starts from its defaults, and
 * stops at the first bad key with a message naming it; journal_settings_help gives the matching
 * help text.
 */
#include "sources/journal_settings.h"

namespace service::sources {

qw::Result<JournalSettings> parse_journal_settings(const nlohmann::json& section) {
  JournalSettings settings;
  // Keys left out keep the struct's defaults, so {} gives local true, no directories and seven
  // days of history.
  for (const auto& [key, value] : section.items()) {
    if (key == "local") {
      if (!value.is_boolean()) return qw::fail("local: must be true or false");
      settings.local = value.get<bool>();
    } else if (key == "directories") {
      if (!value.is_array()) return qw::fail("directories: must be a list of directory paths");
      for (std::size_t i = 0; i < value.size(); ++i) {
        const auto& entry = value[i];
        // Only a leading slash is checked, not whether the directory exists; a bad second entry
        // fails with "directories[1]: ...".
        if (!entry.is_string() || entry.get<std::string>().empty() || entry.get<std::string>().front() != '/') {
          return qw::fail("directories[" + std::to_string(i) + "]: must be an absolute directory path");
        }
        settings.directories.push_back(entry.get<std::string>());
      }
    } else if (key == "historyDays") {
      // The 0 to 3650 range keeps the later cast to int in range.
      if (!value.is_number_integer() || value.get<long long>() < 0 || value.get<long long>() > 3650) {
        return qw::fail("historyDays: must be a whole number from 0 to 3650");
      }
      settings.history_days = static_cast<int>(value.get<long long>());
    } else {
      // Any other key fails, so a misspelt key is reported rather than ignored.
      return qw::fail(key + ": unknown key");
    }
  }
  return settings;
}

std::string journal_settings_help() {
  return R"(  journal.local         true   read logins, sudo and su from this machine's journal (the system's files and
                               each user's, where sudo and su of a user land)
  journal.directories   []     also read these journal directories, as systemd-journal-remote writes them
                               (e.g. "/var/log/journal/remote"): other hosts' logins and file changes; a
                               directory not there yet is read from when it appears
  journal.historyDays   7      on the first start, read this many days back (recorded, never alerted on)
)";
}

}  // namespace service::sources
