#pragma once
// Bursts followed to their end. A count that crossed its threshold recorded one anomaly; every later event of
// the same key belongs to that burst, so the anomaly's count and span grow with it instead of a second anomaly
// (and alert) being raised. A burst ends when none of its keys had an event for the quiet time (the cool-down).

#include "detect/measure.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace service::detect {

// One count of a burst: "address 203.0.113.9" or "root /etc" on one host.
struct BurstPart {
  Measure measure = Measure::failed_logins;
  std::string key;  // the counter's key: "web-01 address 203.0.113.9"
  std::string hostname;
  std::int64_t threshold = 0;  // in force when it crossed
  std::int64_t first_ms = 0;   // the oldest event counted, by the events' own times
  std::int64_t last_ms = 0;    // the newest
  std::int64_t count = 0;
  std::int64_t seen_ms = 0;  // when its newest event arrived, by the service's clock
};

struct OpenBurst {
  std::int64_t anomaly_id = 0;
  std::vector<BurstPart> parts;
  bool changed = false;  // counted more since its text was last written
};

class BurstTracker {
 public:
  explicit BurstTracker(std::int64_t quiet_ms) : quiet_ms_(quiet_ms) {}

  // The anomaly a crossing recorded, and the counts that crossed.
  void opened(std::int64_t anomaly_id, std::vector<BurstPart> parts);
  // Counts an event of key into its open burst; false when key has none.
  bool extend(const std::string& key, std::int64_t event_ms, std::int64_t now_ms);
  // Forgets bursts whose every key has been quiet for the quiet time by now.
  void end_quiet(std::int64_t now_ms);

  // The bursts counted further since their text was written.
  std::vector<const OpenBurst*> changed() const;
  void mark_written();
  std::size_t open() const { return bursts_.size(); }

 private:
  std::int64_t quiet_ms_;
  std::map<std::int64_t, OpenBurst> bursts_;    // by anomaly id
  std::map<std::string, std::int64_t> by_key_;  // key -> anomaly id
};

}  // namespace service::detect
