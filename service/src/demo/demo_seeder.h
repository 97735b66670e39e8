#pragma once
// Fills an empty database with a week of demo traffic ending now, runs the burst detector over it and records
// the anomalies it finds, with an alert per contact channel configured at the time.

#include "store/database.h"

#include <cstdint>

namespace service::demo {

struct SeedSummary {
  std::int64_t events = 0;
  std::int64_t anomalies = 0;
  std::int64_t alerts = 0;
};

inline constexpr std::int64_t kDemoEventCount = 5000;
inline constexpr std::int64_t kSeedSpanMs = 7LL * 24 * 3600 * 1000;

// Does nothing (and returns zeros) when the database already holds events.
qw::Result<SeedSummary> seed_demo(store::Database& database, std::int64_t event_count, std::int64_t now_ms,
                                  std::uint64_t seed);

}  // namespace service::demo
