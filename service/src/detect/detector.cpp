#include "detect/detector.h"

#include "detect/anomaly_recorder.h"
#include "detect/counting_time.h"
#include "sources/files/file_event.h"
#include "sources/files/watched_roots.h"

#include <algorithm>

namespace service::detect {
namespace {

const std::optional<std::int64_t>& pinned_value(const PinnedThresholds& pinned, Measure measure) {
  switch (measure) {
    case Measure::failed_logins:
      return pinned.max_failed_logins;
    case Measure::file_deletes:
      return pinned.max_file_deletes;
    case Measure::file_creates:
      return pinned.max_file_creates;
    case Measure::file_modifies:
      return pinned.max_file_modifies;
  }
  return pinned.max_failed_logins;
}

// The path alone, without what the message adds after it.
std::vector<std::string> path_candidates(const std::string& text) {
  std::vector<std::string> candidates{text};
  for (const char* separator : {" -> ", " (", " by ", " ["}) {
    if (const auto at = text.find(separator); at != std::string::npos) candidates.push_back(text.substr(0, at));
  }
  return candidates;
}

}  // namespace

std::int64_t threshold_in_force(const DetectionSettings& settings, Measure measure, std::int64_t learned) {
  if (const auto& pinned = pinned_value(settings.pinned, measure)) return *pinned;
  return settings.learning ? std::max(learned, info(measure).safe_default) : info(measure).safe_default;
}

Detector::Detector(store::Database& database, DetectionSettings settings, std::vector<std::string> roots, Clock clock,
                   Log log)
    : database_(database),
      settings_(std::move(settings)),
      roots_(std::move(roots)),
      clock_(std::move(clock)),
      log_(std::move(log)),
      counter_(settings_.window_seconds * 1000LL, settings_.cooldown_seconds * 1000LL) {
  for (const auto& address : settings_.allow.addresses) {
    if (auto pattern = parse_address_pattern(address)) allowed_addresses_.push_back(*pattern);
  }
  for (const auto measure : kMeasures) {
    ledgers_[measure] = std::make_unique<LearningLedger>(info(measure).key, settings_.window_seconds * 1000LL);
    threshold_field(in_force_, measure) = threshold_in_force(settings_, measure, info(measure).safe_default);
  }
}

qw::Status Detector::start() {
  std::lock_guard lock(mutex_);
  return database_.write([&](store::Connection& connection) {
    store::Transaction transaction(connection);
    LearningLedger::create_tables(connection);
    last_learned_window_ = -1;
    learn(connection, clock_());
    transaction.commit();
  });
}

store::Thresholds Detector::thresholds_in_force() const {
  std::lock_guard lock(mutex_);
  return in_force_;
}

std::uint64_t Detector::anomalies_recorded() const {
  std::lock_guard lock(mutex_);
  return anomalies_;
}

void Detector::learn(store::Connection& connection, std::int64_t now_ms) {
  const auto window_ms = settings_.window_seconds * 1000LL;
  const auto window = now_ms / window_ms;
  if (window == last_learned_window_) return;  // thresholds move once a window at most
  last_learned_window_ = window;
  auto thresholds = in_force_;
  for (const auto measure : kMeasures) {
    auto& ledger = *ledgers_[measure];
    ledger.close_windows(connection, now_ms);
    const auto learned = ledger.threshold(connection, now_ms, info(measure).safe_default);
    threshold_field(thresholds, measure) = threshold_in_force(settings_, measure, learned);
  }
  if (store::load_configuration(connection).thresholds != thresholds) {
    store::store_thresholds(connection, thresholds);
    log_("detection: thresholds in force: " + std::to_string(thresholds.max_failed_logins) + " failed logins, " +
         std::to_string(thresholds.max_file_deletes) + " deletions, " + std::to_string(thresholds.max_file_creates) +
         " creations, " + std::to_string(thresholds.max_file_modifies) + " modifications per " +
         std::to_string(settings_.window_seconds) + " s");
  }
  in_force_ = thresholds;
}

bool Detector::allowed(const store::Event& event, Measure measure) const {
  if (std::find(settings_.allow.users.begin(), settings_.allow.users.end(), event.username) !=
          settings_.allow.users.end() &&
      !event.username.empty()) {
    return true;
  }
  if (measure == Measure::failed_logins) {
    return std::any_of(allowed_addresses_.begin(), allowed_addresses_.end(),
                       [&](const AddressPattern& pattern) { return address_matches(pattern, event.ip_address); });
  }
  const auto path = sources::files::file_event_path_text(event);
  if (!path) return false;
  for (const auto& candidate : path_candidates(*path)) {
    for (const auto& glob : settings_.allow.paths) {
      if (sources::files::glob_matches(glob, candidate)) return true;
    }
  }
  return false;
}

std::vector<Detector::Count> Detector::counts_for(const store::Event& event) const {
  std::vector<Count> counts;
  const auto measure = measure_of_event_type(event.type);
  if (!measure || !event.counts || allowed(event, *measure)) return counts;
  const std::string host = event.hostname + " ";
  if (*measure == Measure::failed_logins) {
    if (!event.ip_address.empty()) counts.push_back({*measure, host + "address " + event.ip_address});
  } else if (const auto path = sources::files::file_event_path_text(event)) {
    // The innermost root the message's path starts with; the text after the path cannot change which.
    const std::string* best = nullptr;
    for (const auto& root : roots_) {
      if (path->compare(0, root.size(), root) == 0 &&
          (path->size() == root.size() || (*path)[root.size()] == '/' || (*path)[root.size()] == ' ') &&
          (!best || root.size() > best->size())) {
        best = &root;
      }
    }
    if (best) counts.push_back({*measure, host + "root " + *best});
  }
  if (!event.username.empty()) counts.push_back({*measure, host + "user " + event.username});
  return counts;
}

std::string Detector::describe(const store::Event& event, std::int64_t counted_at, const Count& count,
                               const ThresholdCrossing& crossing) const {
  const auto& measure_info = info(count.measure);
  const auto what = count.key.substr(event.hostname.size() + 1);  // "address 203.0.113.9", "root /etc"
  const bool pinned = pinned_value(settings_.pinned, count.measure).has_value();
  auto thresholds = in_force_;
  const auto threshold = threshold_field(thresholds, count.measure);
  return std::to_string(crossing.count) + " " + measure_info.plural_noun + " on " + event.hostname + " for " + what +
         " within " + std::to_string((counted_at - crossing.first_unix_ms) / 1000) + " s (threshold " +
         std::to_string(threshold) + " in " + std::to_string(settings_.window_seconds) + " s, " +
         (pinned ? "pinned" : "managed automatically") + ")";
}

void Detector::committed(const std::vector<store::Event>& events, sources::Freshness freshness) {
  std::lock_guard lock(mutex_);
  std::vector<store::Anomaly> anomalies;
  for (const auto& event : events) {
    // One event may take an address and a user (or a root and a user) over together: one anomaly says both.
    std::string description;
    std::optional<Measure> crossed;
    const auto counted_at = counting_time(event, freshness);
    for (const auto& count : counts_for(event)) {
      ledgers_[count.measure]->count(count.key, counted_at);
      if (freshness == sources::Freshness::history) continue;
      auto thresholds = in_force_;
      const auto crossing = counter_.add(count.key, counted_at, threshold_field(thresholds, count.measure));
      if (!crossing) continue;
      description += (description.empty() ? "" : "; ") + describe(event, counted_at, count, *crossing);
      crossed = count.measure;
    }
    if (crossed) anomalies.push_back({clock_(), event.hostname, info(*crossed).anomaly_type, description});
  }
  const auto now = clock_();
  const auto window = now / (settings_.window_seconds * 1000LL);
  if (anomalies.empty() && window == last_learned_window_) return;
  const auto written = database_.write([&](store::Connection& connection) {
    store::Transaction transaction(connection);
    for (const auto& anomaly : anomalies) record_anomaly(connection, anomaly);
    learn(connection, now);
    transaction.commit();
  });
  if (!written) {
    log_("detection: recording failed: " + written.error().message);
    return;
  }
  anomalies_ += anomalies.size();
  for (const auto& anomaly : anomalies) log_("detection: " + anomaly.type + ": " + anomaly.description);
}

}  // namespace service::detect
