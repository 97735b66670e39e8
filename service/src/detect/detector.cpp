/*
 * Counts events per host toward thresholds, opens and extends bursts, raises login signals, and
 * learns each host's thresholds, recording all of it in one database transaction per batch.
 * committed is the entry point. Each event gets its time from counting_time and its keys from
 * counts_for, and it is fed to the learning ledgers; live events also go to the window counter and
 * the burst tracker. Whatever crossed, grew or was signalled is then written together, and learn
 * runs. The public methods take mutex_, and in_force_ holds per-host, per-measure thresholds that
 * threshold_of reads, falling back to base_threshold. start creates the ledger tables and loads
 * in_force_ from the store.
 */
#include "detect/detector.h"

#include "detect/anomaly_recorder.h"
#include "detect/counting_time.h"
#include "detect/new_country.h"
#include "detect/threshold_bounds.h"
#include "sources/files/file_event.h"
#include "sources/files/watched_roots.h"
#include "store/record_writer.h"

#include <algorithm>
#include <map>
#include <set>

namespace service::detect {
namespace {

// Maps a measure to its optional pinned field. The return after the switch is reached only for a
// value outside the four enumerators.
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
  // The full text always comes first, and each separator found adds the text before it: "/etc/a ->
  // /etc/b" gives the whole text and also "/etc/a".
  std::vector<std::string> candidates{text};
  for (const char* separator : {" -> ", " (", " by ", " ["}) {
    if (const auto at = text.find(separator); at != std::string::npos) candidates.push_back(text.substr(0, at));
  }
  return candidates;
}

}  // namespace

std::int64_t base_threshold(const DetectionSettings& settings, Measure measure) {
  // A pinned value wins over the measure's safe default. Learned values live in in_force_, not
  // here.
  if (const auto& pinned = pinned_value(settings.pinned, measure)) return *pinned;
  return info(measure).safe_default;
}

// The counter and the burst tracker both take the cool-down in milliseconds, so a burst's quiet
// time equals the cool-down given to the counter.
Detector::Detector(store::Database& database, DetectionSettings settings, std::vector<std::string> roots, Clock clock,
                   Log log, std::string this_host)
    : database_(database),
      settings_(std::move(settings)),
      roots_(std::move(roots)),
      clock_(std::move(clock)),
      log_(std::move(log)),
      counter_(settings_.window_seconds * 1000LL, settings_.cooldown_seconds * 1000LL),
      signals_(settings_),
      bursts_(settings_.cooldown_seconds * 1000LL),
      this_host_(std::move(this_host)) {
  // Entries are parsed once here so that allowed never parses them again; an entry that does not
  // parse is left out.
  for (const auto& address : settings_.allow.addresses) {
    if (auto pattern = parse_address_pattern(address)) allowed_addresses_.push_back(*pattern);
  }
  for (const auto measure : kMeasures) {
    // There is one ledger per measure, named by the measure's key, and its windows have the same
    // length as the counter's.
    ledgers_[measure] = std::make_unique<LearningLedger>(info(measure).key, settings_.window_seconds * 1000LL);
  }
}

qw::Status Detector::start() {
  std::lock_guard lock(mutex_);
  std::vector<store::Anomaly> raised;
  // The tables, the loaded thresholds and a first learning pass commit together. Raised anomalies
  // are logged only after the write succeeds.
  auto started = database_.write([&](store::Connection& connection) {
    store::Transaction transaction(connection);
    LearningLedger::create_tables(connection);
    in_force_.clear();
    for (auto& row : store::load_host_thresholds(connection)) {
      for (const auto measure : kMeasures) {
        // A stored row whose measure key matches no measure is ignored.
        if (row.measure == info(measure).key) in_force_[{row.hostname, measure}] = row;
      }
    }
    // Setting -1 makes the learn call below run whatever window the clock is in.
    last_learned_window_ = -1;
    raised = learn(connection, clock_());
    transaction.commit();
  });
  if (started) report(raised);
  return started;
}

store::Thresholds Detector::thresholds_in_force() const { return thresholds_in_force(this_host_); }

store::Thresholds Detector::thresholds_in_force(const std::string& hostname) const {
  std::lock_guard lock(mutex_);
  store::Thresholds thresholds;
  for (const auto measure : kMeasures) threshold_field(thresholds, measure) = threshold_of(hostname, measure);
  return thresholds;
}

std::uint64_t Detector::anomalies_recorded() const {
  std::lock_guard lock(mutex_);
  return anomalies_;
}

std::int64_t Detector::threshold_of(const std::string& hostname, Measure measure) const {
  const auto found = in_force_.find({hostname, measure});
  return found != in_force_.end() ? found->second.value : base_threshold(settings_, measure);
}

std::vector<store::Anomaly> Detector::learn(store::Connection& connection, std::int64_t now_ms) {
  const auto window_ms = settings_.window_seconds * 1000LL;
  // Windows are numbered from the epoch: with 300 s windows, 1 000 000 000 ms falls in window
  // 3333.
  const auto window = now_ms / window_ms;
  if (window == last_learned_window_) return {};  // thresholds move once a window at most
  last_learned_window_ = window;
  std::set<std::string> hosts;
  // The hosts to relearn are this machine, every host with a threshold in force, and every host
  // any ledger reports.
  if (!this_host_.empty()) hosts.insert(this_host_);
  for (const auto& [at, row] : in_force_) hosts.insert(at.first);
  for (const auto measure : kMeasures) {
    auto& ledger = *ledgers_[measure];
    // close_windows receives each host's current threshold through threshold_of.
    ledger.close_windows(connection, now_ms,
                         [&](const std::string& hostname) { return threshold_of(hostname, measure); });
    for (auto& hostname : ledger.hosts(connection)) hosts.insert(std::move(hostname));
  }
  std::vector<store::Anomaly> raised;
  for (const auto& hostname : hosts) {
    for (const auto measure : kMeasures) relearn(connection, hostname, measure, now_ms, raised);
  }
  store::Thresholds mine;
  for (const auto measure : kMeasures) threshold_field(mine, measure) = threshold_of(this_host_, measure);
  // This machine's thresholds are stored in the configuration, and logged, only when they differ
  // from what is stored there.
  if (store::load_configuration(connection).thresholds != mine) {
    store::store_thresholds(connection, mine);
    log_("detection: thresholds in force on this machine: " + std::to_string(mine.max_failed_logins) +
         " failed logins, " + std::to_string(mine.max_file_deletes) + " deletions, " +
         std::to_string(mine.max_file_creates) + " creations, " + std::to_string(mine.max_file_modifies) +
         " modifications per " + std::to_string(settings_.window_seconds) + " s");
  }
  return raised;
}

void Detector::relearn(store::Connection& connection, const std::string& hostname, Measure measure, std::int64_t now_ms,
                       std::vector<store::Anomaly>& raised) {
  const auto& about = info(measure);
  const auto found = in_force_.find({hostname, measure});
  // A host with no row starts from the safe default, with source "default".
  const auto row = found != in_force_.end() ? found->second
                                            : store::HostThreshold{hostname, about.key, about.safe_default, "default"};
  auto next = row;
  // A pinned value replaces learning, whatever learning is set to.
  if (const auto& pinned = pinned_value(settings_.pinned, measure)) {
    next.value = *pinned;
    next.source = "pinned";
  } else if (!settings_.learning) {
    next.value = about.safe_default;
    next.source = "default";
  } else {
    const auto learned = ledgers_[measure]->learned(connection, hostname, now_ms, about.safe_default);
    next.observed_ms = learned.observed_ms;
    // learned_ms moves only once at least kLeastObservedMs of history was observed; observed_ms is
    // updated either way.
    if (learned.observed_ms >= kLeastObservedMs) next.learned_ms = now_ms;
    // A value pinned until now is learned again from the default, not kept.
    const auto from = row.source == "pinned" ? about.safe_default : row.value;
    // bounded_threshold limits the move away from from, using raised_ms, the time of the last
    // rise.
    next.value = bounded_threshold(from, learned.value, about.safe_default, row.raised_ms, now_ms);
    // A value equal to the default reads as "default"; only a value above it reads as "learned".
    next.source = next.value > about.safe_default ? "learned" : "default";
    if (next.value > from) {
      next.raised_ms = now_ms;
      // Observed time in whole rise intervals, rounded down.
      const auto days = learned.observed_ms / kRiseIntervalMs;
      raised.push_back({now_ms, hostname, kThresholdRaisedType,
                        std::string(about.title) + " on " + hostname + " raised from " + std::to_string(from) + " to " +
                            std::to_string(next.value) + " " + about.plural_noun + " in " +
                            std::to_string(settings_.window_seconds) + " s, learned from " + std::to_string(days) +
                            (days == 1 ? " day" : " days") +
                            " of history (a learned value rises once a day at most and stays at or under " +
                            std::to_string(about.safe_default * kLearnedCeilingFactor) + " unless pinned)"});
      // A rise is itself recorded as an anomaly with its alerts in the caller's transaction, and
      // it is returned so that it is logged and counted.
      record_anomaly(connection, raised.back());
    }
  }
  // changed_ms marks only real value changes, not updates to the source or to the observed time.
  if (next.value != row.value) next.changed_ms = now_ms;
  // A row is written only when something differs, or when the host had no row yet.
  if (found != in_force_.end() && next == row) return;
  store::store_host_threshold(connection, next);
  in_force_[{hostname, measure}] = next;
}

void Detector::report(const std::vector<store::Anomaly>& anomalies) {
  // anomalies_ counts everything reported here: crossings, signals, new countries and threshold
  // rises.
  anomalies_ += anomalies.size();
  for (const auto& anomaly : anomalies) log_("detection: " + anomaly.type + ": " + anomaly.description);
}

bool Detector::allowed(const store::Event& event, Measure measure) const {
  // An empty user name never matches the user allow-list, even when "" is listed.
  if (std::find(settings_.allow.users.begin(), settings_.allow.users.end(), event.username) !=
          settings_.allow.users.end() &&
      !event.username.empty()) {
    return true;
  }
  // Failed logins are allowed only by user or address; path globs apply only to the file measures.
  if (measure == Measure::failed_logins) {
    return std::any_of(allowed_addresses_.begin(), allowed_addresses_.end(),
                       [&](const AddressPattern& pattern) { return address_matches(pattern, event.ip_address); });
  }
  const auto path = sources::files::file_event_path_text(event);
  if (!path) return false;
  // Every candidate is tried, so a glob may match the bare path or the full message text.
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
  // An event with no measure, one not marked to count, or one that is allowed gives no keys.
  if (!measure || !event.counts || allowed(event, *measure)) return counts;
  // Every key starts with the host name and a space; describe relies on this to cut the host back
  // off.
  const std::string host = event.hostname + " ";
  if (*measure == Measure::failed_logins) {
    // A failed login without an address counts only under its user.
    if (!event.ip_address.empty()) counts.push_back({*measure, host + "address " + event.ip_address});
  } else if (const auto path = sources::files::file_event_path_text(event)) {
    // The innermost root the message's path starts with; the text after the path cannot change which.
    const std::string* best = nullptr;
    for (const auto& root : roots_) {
      // A root matches only at a boundary: /var matches "/var", "/var/x" and "/var (…)", but not
      // "/varlib". With the roots /var and /var/log, "/var/log/x" goes to /var/log.
      if (path->compare(0, root.size(), root) == 0 &&
          (path->size() == root.size() || (*path)[root.size()] == '/' || (*path)[root.size()] == ' ') &&
          (!best || root.size() > best->size())) {
        best = &root;
      }
    }
    // A file event under no watched root counts only under its user.
    if (best) counts.push_back({*measure, host + "root " + *best});
  }
  if (!event.username.empty()) counts.push_back({*measure, host + "user " + event.username});
  return counts;
}

std::string Detector::describe(const BurstPart& part) const {
  const auto& measure_info = info(part.measure);
  // Cuts off the "host " prefix that counts_for put on the key.
  const auto what = part.key.substr(part.hostname.size() + 1);  // "address 203.0.113.9", "root /etc"
  const bool pinned = pinned_value(settings_.pinned, part.measure).has_value();
  return std::to_string(part.count) + " " + measure_info.plural_noun + " on " + part.hostname + " for " + what +
         " within " + std::to_string((part.last_ms - part.first_ms) / 1000) + " s (threshold " +
         std::to_string(part.threshold) + " in " + std::to_string(settings_.window_seconds) + " s, " +
         (pinned ? "pinned" : "managed automatically") + ")";
}

void Detector::look_at_logins(const store::Event& event, std::int64_t counted_at,
                              std::vector<store::Anomaly>& anomalies, std::vector<store::Event>& to_place) {
  const auto now = clock_();
  if (measure_of_event_type(event.type) == Measure::failed_logins) {
    // Failed logins go to the signal tracker under the same exclusions as counting, and never
    // check for a login signal.
    if (!event.counts || allowed(event, Measure::failed_logins)) return;
    for (auto& anomaly : signals_.failed(event, counted_at, now)) anomalies.push_back(std::move(anomaly));
    return;
  }
  // Apart from failed logins, only "Login" events are looked at.
  if (event.type != "Login") return;
  const std::string host = event.hostname + " ";
  FailuresBefore failures;
  // The failure counts come from the same keys counts_for builds, taken before this login's time,
  // and are set against this host's failed-login threshold.
  failures.threshold = threshold_of(event.hostname, Measure::failed_logins);
  if (!event.ip_address.empty())
    failures.from_address = counter_.count_before(host + "address " + event.ip_address, counted_at);
  if (!event.username.empty())
    failures.for_account = counter_.count_before(host + "user " + event.username, counted_at);
  if (auto anomaly = signals_.login(event, counted_at, failures, now)) anomalies.push_back(std::move(*anomaly));
  // The new-country check needs the store, so qualifying logins wait for the write below.
  if (settings_.signals.new_country_history_days > 0 && placeable_login(event)) to_place.push_back(event);
}

std::string Detector::describe(const OpenBurst& burst) const {
  std::string description;
  // Parts are joined with "; " in their stored order.
  for (const auto& part : burst.parts) description += (description.empty() ? "" : "; ") + describe(part);
  return description;
}

void Detector::committed(const std::vector<store::Event>& events, sources::Freshness freshness) {
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  // Quiet bursts end before this batch, so an event after the quiet time can open a new burst
  // instead of extending an old one.
  bursts_.end_quiet(now);
  struct Crossed {
    store::Anomaly anomaly;
    std::vector<BurstPart> parts;
  };
  std::vector<Crossed> crossed;
  // Keys that crossed earlier in this batch: their later events in it join that burst.
  std::map<std::string, std::pair<std::size_t, std::size_t>> crossed_keys;
  // Login signals found while counting, and logins that may come from a new country (that needs the store).
  std::vector<store::Anomaly> signals;
  std::vector<store::Event> to_place;
  for (const auto& event : events) {
    // One event may take an address and a user (or a root and a user) over together: one anomaly says both.
    std::vector<BurstPart> parts;
    const auto counted_at = counting_time(event, freshness);
    for (const auto& count : counts_for(event)) {
      // The ledgers count every event, history included; only live events go on to the counter and
      // can cross.
      ledgers_[count.measure]->count(event.hostname, count.key, counted_at);
      if (freshness == sources::Freshness::history) continue;
      const auto threshold = threshold_of(event.hostname, count.measure);
      const auto crossing = counter_.add(count.key, counted_at, threshold);
      // A key that crossed earlier in this batch grows its pending part and is not counted as a
      // new crossing.
      if (const auto earlier = crossed_keys.find(count.key); earlier != crossed_keys.end()) {
        auto& part = crossed[earlier->second.first].parts[earlier->second.second];
        ++part.count;
        part.first_ms = std::min(part.first_ms, counted_at);
        part.last_ms = std::max(part.last_ms, counted_at);
        continue;
      }
      // An event that extends an open burst, or that crosses nothing, raises no new anomaly.
      // crossing carries the window's count and the time of its first event.
      if (bursts_.extend(count.key, counted_at, now) || !crossing) continue;
      // Both indexes are taken before the pushes, so parts.size() is this part's position and
      // crossed.size() the slot its entry will take.
      crossed_keys[count.key] = {crossed.size(), parts.size()};
      parts.push_back({count.measure, count.key, event.hostname, threshold, crossing->first_unix_ms, counted_at,
                       crossing->count, now});
    }
    if (!parts.empty()) {
      // The anomaly type comes from the last part's measure, and all parts of one event share that
      // measure. The description is filled in at write time.
      crossed.push_back({{now, event.hostname, info(parts.back().measure).anomaly_type, ""}, std::move(parts)});
    }
    // History events raise no login signals.
    if (freshness != sources::Freshness::history) look_at_logins(event, counted_at, signals, to_place);
  }
  const auto window = now / (settings_.window_seconds * 1000LL);
  const auto grown = bursts_.changed();
  // With nothing to write and no new window to learn in, the database is not touched.
  if (crossed.empty() && grown.empty() && signals.empty() && to_place.empty() && window == last_learned_window_) return;
  std::vector<store::Anomaly> anomalies;
  std::vector<std::int64_t> ids;
  const auto written = database_.write([&](store::Connection& connection) {
    // The lists are rebuilt inside the callback, so they hold only what this call wrote.
    anomalies.clear();
    ids.clear();
    store::Transaction transaction(connection);
    // Bursts already recorded first: a burst that opens in this batch is written whole below.
    for (const auto* burst : grown) store::update_anomaly_description(connection, burst->anomaly_id, describe(*burst));
    // A new crossing's text is built whole from its parts, and record_anomaly_with_id returns the
    // id that the tracker needs.
    for (auto& [anomaly, parts] : crossed) {
      anomaly.description = describe(OpenBurst{0, parts, false});
      ids.push_back(record_anomaly_with_id(connection, anomaly).id);
      anomalies.push_back(anomaly);
    }
    for (const auto& anomaly : signals) {
      // A signal gets its own anomaly and alerts, separate from any crossing by the same event.
      record_anomaly(connection, anomaly);
      anomalies.push_back(anomaly);
    }
    for (const auto& login : to_place) {
      if (auto anomaly = new_country_anomaly(connection, login, settings_.signals.new_country_history_days, now)) {
        record_anomaly(connection, *anomaly);
        anomalies.push_back(std::move(*anomaly));
      }
    }
    // learn runs in the same transaction and does nothing unless the window has changed.
    const auto raised = learn(connection, now);
    anomalies.insert(anomalies.end(), raised.begin(), raised.end());
    transaction.commit();
  });
  // On failure nothing in memory moves: grown bursts stay changed for the next batch, and this
  // batch's crossings open no burst.
  if (!written) {
    log_("detection: recording failed: " + written.error().message);
    return;
  }
  // mark_written runs before opened, so the new bursts start unchanged; their text was just
  // written whole.
  bursts_.mark_written();
  // ids[i] pairs with crossed[i] because both were filled in the same loop.
  for (std::size_t i = 0; i < crossed.size(); ++i) bursts_.opened(ids[i], std::move(crossed[i].parts));
  report(anomalies);
}

}  // namespace service::detect
