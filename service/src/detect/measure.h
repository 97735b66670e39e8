#pragma once
// The four things detection counts, each against one threshold of the configuration record.

#include "store/configuration_store.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace service::detect {

enum class Measure { failed_logins, file_deletes, file_creates, file_modifies };

inline constexpr std::array<Measure, 4> kMeasures{Measure::failed_logins, Measure::file_deletes, Measure::file_creates,
                                                  Measure::file_modifies};

struct MeasureInfo {
  const char* key;           // "maxFailedLogins": the configuration record's name, also the settings' and tables'
  const char* anomaly_type;  // what the anomaly log's badge colours: "login" orange, "burst" red
  const char* plural_noun;   // "failed logins"
  std::int64_t safe_default;
  const char* title;  // "Max Failed Logins": how a change of the threshold names it
};

const MeasureInfo& info(Measure measure);

// What an event counts towards, if anything: "Failed Login"; "File Delete"; "File Create"; "File Modify" and
// "File Rename" (a rename changes the tree as much as a write does).
std::optional<Measure> measure_of_event_type(const std::string& type);

std::int64_t& threshold_field(store::Thresholds& thresholds, Measure measure);

}  // namespace service::detect
