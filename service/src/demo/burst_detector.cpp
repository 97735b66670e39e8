/*
 * Turns the configured thresholds into four burst rules and keeps the event times per host and
 * rule inside a sliding five-minute window; observe reports an anomaly once that count exceeds the
 * rule's threshold.
 */
#include "demo/burst_detector.h"

namespace service::demo {

std::vector<BurstRule> burst_rules(const store::Thresholds& thresholds) {
  return {
      {"Failed Login", "Failed Login Burst", "failed logins", thresholds.max_failed_logins},
      {"File Delete", "File Delete Burst", "file deletions", thresholds.max_file_deletes},
      {"File Create", "File Create Burst", "file creations", thresholds.max_file_creates},
      {"File Modify", "File Modify Burst", "file modifications", thresholds.max_file_modifies},
  };
}

BurstDetector::BurstDetector(const store::Thresholds& thresholds) : rules_(burst_rules(thresholds)) {}

std::optional<store::Anomaly> BurstDetector::observe(const store::Event& event) {
  for (std::size_t rule_index = 0; rule_index < rules_.size(); ++rule_index) {
    const auto& rule = rules_[rule_index];
    if (event.type != rule.event_type) continue;
    // Keyed by host and rule index, so each host's kinds are counted apart.
    auto& window = windows_[{event.hostname, rule_index}];
    while (!window.empty() && window.front() <= event.unix_ms - kBurstWindowMs) window.pop_front();
    window.push_back(event.unix_ms);
    // Example: threshold 3 and events at 0, 60, 120 and 180 s; the fourth makes 4 > 3 and reports
    // "4 … within 180 s".
    if (static_cast<std::int64_t>(window.size()) <= rule.threshold) return std::nullopt;
    const auto seen = window.size();
    const auto seconds = (event.unix_ms - window.front()) / 1000;
    window.clear();
    return store::Anomaly{event.unix_ms, event.hostname, rule.anomaly_type,
                          std::to_string(seen) + " " + rule.plural_noun + " on " + event.hostname + " within " +
                              std::to_string(seconds) + " s (more than " + std::to_string(rule.threshold) +
                              " in 5 minutes)"};
  }
  return std::nullopt;
}

}  // namespace service::demo
