#pragma once
// Detection: the sink every source hands its committed events to. Counts failed logins per source address and
// per user, and file deletions, creations and modifications per root and per user, each per host, over the
// window from the settings; a count at or over its threshold records one anomaly with its alerts. Later events of
// that count belong to the same burst: the anomaly's text is rewritten with the whole count as they are committed,
// and no second anomaly or alert is raised until the burst has been quiet for the cool-down. Thresholds are pinned in
// the settings or learned from each host's own history within threshold_bounds.h's limits; a learned value that
// rises records a "Threshold Raised" anomaly, so that nobody can walk it up unseen. Every host's values are kept in
// the store (GET /api/status shows them); this machine's are also written to the configuration record, which is what
// the console shows. Beside the counts it looks at logins (login_signals.h, new_country.h): a login after failures,
// many names from one address, many addresses for one account, a login from a new country. History (events from
// before the service ran, or found by a rescan) is learned from, never alerted on.

#include "detect/address_match.h"
#include "detect/burst_tracker.h"
#include "detect/detection_settings.h"
#include "detect/login_signals.h"
#include "detect/measure.h"
#include "detect/threshold_counter.h"
#include "detect/threshold_learning.h"
#include "sources/event_sink.h"
#include "store/database.h"
#include "store/host_thresholds.h"

#include <qw/result.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace service::detect {

// What a rise of a learned threshold records, so that the rise is seen.
inline constexpr const char* kThresholdRaisedType = "Threshold Raised";

class Detector : public sources::EventSink {
 public:
  using Clock = std::function<std::int64_t()>;  // Unix milliseconds
  using Log = std::function<void(const std::string&)>;

  // roots: the watched roots, to count file changes per root (the innermost holding the path). this_host: this
  // machine's name as its events carry it, whose thresholds the configuration record shows.
  Detector(store::Database& database, DetectionSettings settings, std::vector<std::string> roots, Clock clock, Log log,
           std::string this_host = {});

  // Creates the learning tables, reads every host's thresholds and writes this machine's to the configuration
  // record.
  qw::Status start();

  void committed(const std::vector<store::Event>& events, sources::Freshness freshness) override;

  // This machine's thresholds in force, as the configuration record shows them.
  store::Thresholds thresholds_in_force() const;
  store::Thresholds thresholds_in_force(const std::string& hostname) const;
  std::uint64_t anomalies_recorded() const;

 private:
  struct Count {
    Measure measure;
    std::string key;  // "web-01 address 203.0.113.9"
  };
  std::vector<Count> counts_for(const store::Event& event) const;
  bool allowed(const store::Event& event, Measure measure) const;
  // The login signals of one fresh event; a login that may be from a new country goes to to_place, which needs the
  // store.
  void look_at_logins(const store::Event& event, std::int64_t counted_at, std::vector<store::Anomaly>& anomalies,
                      std::vector<store::Event>& to_place);
  std::string describe(const BurstPart& part) const;
  std::string describe(const OpenBurst& burst) const;
  // Closes learning windows and refreshes every host's thresholds; writes what changed, and the record when this
  // machine's did. Returns the rises, already recorded.
  std::vector<store::Anomaly> learn(store::Connection& connection, std::int64_t now_ms);
  // One host's threshold for one measure brought up to date; a rise records its anomaly and adds it to raised.
  void relearn(store::Connection& connection, const std::string& hostname, Measure measure, std::int64_t now_ms,
               std::vector<store::Anomaly>& raised);
  // Counts and logs anomalies once their transaction committed.
  void report(const std::vector<store::Anomaly>& anomalies);
  std::int64_t threshold_of(const std::string& hostname, Measure measure) const;

  store::Database& database_;
  DetectionSettings settings_;
  std::vector<std::string> roots_;
  std::vector<AddressPattern> allowed_addresses_;
  Clock clock_;
  Log log_;

  mutable std::mutex mutex_;
  ThresholdCounter counter_;
  LoginSignals signals_;
  BurstTracker bursts_;
  std::map<Measure, std::unique_ptr<LearningLedger>> ledgers_;
  std::string this_host_;
  std::map<std::pair<std::string, Measure>, store::HostThreshold> in_force_;  // hosts without a row: the base
  std::uint64_t anomalies_ = 0;
  std::int64_t last_learned_window_ = -1;
};

// What a host without learned values has in force: pinned where pinned, else the safe default.
std::int64_t base_threshold(const DetectionSettings& settings, Measure measure);

}  // namespace service::detect
