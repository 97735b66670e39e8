#pragma once
// Finds bursts: more events of one kind from one host within five minutes than its threshold allows.
// Events must be fed in time order. After a burst is reported its count starts again from zero, so a long
// burst is reported once per threshold's worth of events rather than on every event.

#include "store/configuration_store.h"
#include "store/records.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace service::demo {

inline constexpr std::int64_t kBurstWindowMs = 5 * 60 * 1000;

struct BurstRule {
  std::string event_type;    // "Failed Login"
  std::string anomaly_type;  // "Failed Login Burst"
  std::string plural_noun;   // "failed logins"
  std::int64_t threshold;
};

std::vector<BurstRule> burst_rules(const store::Thresholds& thresholds);

class BurstDetector {
 public:
  explicit BurstDetector(const store::Thresholds& thresholds);

  std::optional<store::Anomaly> observe(const store::Event& event);

 private:
  std::vector<BurstRule> rules_;
  std::map<std::pair<std::string, std::size_t>, std::deque<std::int64_t>> windows_;  // (host, rule) -> times
};

}  // namespace service::demo
