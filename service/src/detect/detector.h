#pragma once
// Detection: the sink every source hands its committed events to. Counts failed logins per source address and
// per user, and file deletions, creations and modifications per root and per user, each per host, over the
// window from the settings; a count at or over its threshold records one anomaly with its alerts, then that
// count stays quiet for the cool-down. Thresholds are pinned in the settings or learned from history (never below
// the safe defaults); the values in force are written to the configuration record, which is what the console
// shows. History (events from before the service ran, or found by a rescan) is learned from, never alerted on.

#include "detect/address_match.h"
#include "detect/detection_settings.h"
#include "detect/measure.h"
#include "detect/threshold_counter.h"
#include "detect/threshold_learning.h"
#include "sources/event_sink.h"
#include "store/database.h"

#include <qw/result.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace service::detect {

class Detector : public sources::EventSink {
 public:
  using Clock = std::function<std::int64_t()>;  // Unix milliseconds
  using Log = std::function<void(const std::string&)>;

  // roots: the watched roots, to count file changes per root (the innermost holding the path).
  Detector(store::Database& database, DetectionSettings settings, std::vector<std::string> roots, Clock clock, Log log);

  // Creates the learning tables and writes the thresholds in force to the configuration record.
  qw::Status start();

  void committed(const std::vector<store::Event>& events, sources::Freshness freshness) override;

  store::Thresholds thresholds_in_force() const;
  std::uint64_t anomalies_recorded() const;

 private:
  struct Count {
    Measure measure;
    std::string key;  // "web-01 address 203.0.113.9"
  };
  std::vector<Count> counts_for(const store::Event& event) const;
  bool allowed(const store::Event& event, Measure measure) const;
  std::string describe(const store::Event& event, std::int64_t counted_at, const Count& count,
                       const ThresholdCrossing& crossing) const;
  // Closes learning windows and refreshes the thresholds; writes the record when one changed.
  void learn(store::Connection& connection, std::int64_t now_ms);

  store::Database& database_;
  DetectionSettings settings_;
  std::vector<std::string> roots_;
  std::vector<AddressPattern> allowed_addresses_;
  Clock clock_;
  Log log_;

  mutable std::mutex mutex_;
  ThresholdCounter counter_;
  std::map<Measure, std::unique_ptr<LearningLedger>> ledgers_;
  store::Thresholds in_force_;
  std::uint64_t anomalies_ = 0;
  std::int64_t last_learned_window_ = -1;
};

// The thresholds in force: pinned where pinned, else the learned value (the safe default without learning).
std::int64_t threshold_in_force(const DetectionSettings& settings, Measure measure, std::int64_t learned);

}  // namespace service::detect
