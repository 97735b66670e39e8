#pragma once
// Each host's four thresholds as detection holds them in force: the value, where it comes from, and when and
// from how much history it was learned. Written by detection, read by it at start and by GET /api/status.

#include "store/sqlite_connection.h"

#include <cstdint>
#include <string>
#include <vector>

namespace service::store {

struct HostThreshold {
  std::string hostname;
  std::string measure;  // "maxFailedLogins", "maxFileDeletes", "maxFileCreates", "maxFileModifies"
  std::int64_t value = 0;
  std::string source;            // "learned", "pinned" or "default"
  std::int64_t changed_ms = 0;   // when the value took effect; 0: never changed
  std::int64_t learned_ms = 0;   // when history was last learned from; 0: never
  std::int64_t observed_ms = 0;  // how much history that was
  std::int64_t raised_ms = 0;    // the last rise, which the next one waits on; 0: never

  bool operator==(const HostThreshold&) const = default;
};

void create_host_thresholds_table(Connection& connection);

// Every stored row, by host then measure.
std::vector<HostThreshold> load_host_thresholds(Connection& connection);

void store_host_threshold(Connection& connection, const HostThreshold& threshold);

}  // namespace service::store
