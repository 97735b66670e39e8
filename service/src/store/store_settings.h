#pragma once
// The "store" section of the service's settings: how long events are kept and how large the database may grow.

#include <qw/result.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace service::store {

// Anomalies and alerts are few and are what an investigation starts from: they stay this many times as long.
inline constexpr int kRecordsOutliveEventsBy = 4;
inline constexpr int kLongestRetentionDays = 36'500;
// Below this a limit would leave too little room for a day of a busy host's events.
inline constexpr std::int64_t kSmallestMaxBytes = 64LL * 1024 * 1024;

struct StoreSettings {
  int retention_days = 90;
  // No limit unless given: how much of its disk a host can spare is the operator's call.
  std::optional<std::int64_t> max_bytes;

  int record_retention_days() const { return retention_days * kRecordsOutliveEventsBy; }
};

qw::Result<StoreSettings> parse_store_settings(const nlohmann::json& section);
std::string store_settings_help();

}  // namespace service::store
