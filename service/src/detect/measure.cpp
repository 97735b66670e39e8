/*
 * Maps each measure to its names, anomaly type and safe default, and maps event types to the
 * measure they count towards.
 */
#include "detect/measure.h"

namespace service::detect {

const MeasureInfo& info(Measure measure) {
  // Indexed by the enum's value, so the rows must stay in the enum's declaration order.
  static const std::array<MeasureInfo, 4> kInfo{{
      {"maxFailedLogins", "Repeated Failed Logins", "failed logins", 5, "Max Failed Logins"},
      {"maxFileDeletes", "File Delete Burst", "file deletions", 20, "Max File Deletes"},
      {"maxFileCreates", "File Create Burst", "file creations", 50, "Max File Creates"},
      {"maxFileModifies", "File Modify Burst", "file modifications", 100, "Max File Modifies"},
  }};
  return kInfo[static_cast<std::size_t>(measure)];
}

std::optional<Measure> measure_of_event_type(const std::string& type) {
  if (type == "Failed Login") return Measure::failed_logins;
  if (type == "File Delete") return Measure::file_deletes;
  if (type == "File Create") return Measure::file_creates;
  if (type == "File Modify" || type == "File Rename") return Measure::file_modifies;
  return std::nullopt;
}

// Returns a reference, so callers can both read and set the field for a measure.
std::int64_t& threshold_field(store::Thresholds& thresholds, Measure measure) {
  switch (measure) {
    case Measure::failed_logins:
      return thresholds.max_failed_logins;
    case Measure::file_deletes:
      return thresholds.max_file_deletes;
    case Measure::file_creates:
      return thresholds.max_file_creates;
    case Measure::file_modifies:
      return thresholds.max_file_modifies;
  }
  // Reached only by a value outside the four enumerators, which falls back to the failed-login
  // field.
  return thresholds.max_failed_logins;
}

}  // namespace service::detect
