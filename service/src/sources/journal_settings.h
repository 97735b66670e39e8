#pragma once
// The "journal" section of the settings file: which journals the login source reads.

#include <qw/result.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace service::sources {

struct JournalSettings {
  bool local = true;                     // the machine's own journal
  std::vector<std::string> directories;  // journals of other hosts, as systemd-journal-remote writes them
  int history_days = 7;                  // on the first start, how far back to read (recorded, never alerted on)
};

// section: the object ({} when absent). Errors read "key: reason", the key relative to the section.
qw::Result<JournalSettings> parse_journal_settings(const nlohmann::json& section);
std::string journal_settings_help();

}  // namespace service::sources
