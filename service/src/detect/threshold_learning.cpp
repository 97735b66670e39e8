/*
 * Turns each host's per-window event counts into a learned threshold. count() tallies events in
 * memory by window start, host and key. close_windows() later writes to SQLite the busiest key's
 * count for each finished window and host, and notes when that host's observation began. learned()
 * reads back that host's rows from the horizon and hands them to learned_threshold(), which takes
 * a percentile over all windows seen, counting unrecorded ones as zero, and adds headroom.
 * create_tables() must have run on the connection before the others use it.
 */
#include "detect/threshold_learning.h"

#include <algorithm>
#include <cmath>

namespace service::detect {

std::int64_t learned_threshold(std::vector<std::int64_t> busiest, std::int64_t windows_seen, std::int64_t observed_ms,
                               std::int64_t safe_default) {
  // With less than a day observed, or no window holding any event, the safe default stands.
  if (observed_ms < kLeastObservedMs || busiest.empty()) return safe_default;
  // Taking the larger of the two keeps quiet from going negative when more rows are stored than
  // the observed time divided into windows accounts for.
  const auto windows = std::max<std::int64_t>(windows_seen, static_cast<std::int64_t>(busiest.size()));
  const auto quiet = windows - static_cast<std::int64_t>(busiest.size());
  std::sort(busiest.begin(), busiest.end());
  // The value at the percentile's rank among all windows, the quiet ones being the lowest.
  const auto rank = static_cast<std::int64_t>(std::ceil(kLearnedPercentile * static_cast<double>(windows))) - 1;
  // Example: 1440 windows, 20 of them busy, gives quiet 1420 and rank ceil(1425.6)-1 = 1425, so
  // the sixth-smallest busy count is used; a rank inside the quiet windows gives 0, and the min
  // keeps the index inside busiest.
  const std::int64_t at_rank = rank < quiet ? 0
                                            : busiest[static_cast<std::size_t>(std::min<std::int64_t>(
                                                  rank - quiet, static_cast<std::int64_t>(busiest.size()) - 1))];
  // Half again, rounded up: 7 becomes 11, 1 becomes 2, 0 stays 0.
  const auto with_headroom = at_rank + (at_rank + 1) / 2;
  return std::max(safe_default, with_headroom);
}

// IF NOT EXISTS makes this harmless on every start; measure is part of each key, so every ledger
// shares the two tables.
void LearningLedger::create_tables(store::Connection& connection) {
  // Per host; the tables of the fleet-wide learning that came before stay as they were, unused.
  connection.execute(
      "CREATE TABLE IF NOT EXISTS learning_windows (hostname TEXT NOT NULL, measure TEXT NOT NULL, "
      "window_start INTEGER NOT NULL, busiest INTEGER NOT NULL, PRIMARY KEY (hostname, measure, window_start)) "
      "WITHOUT ROWID;\n"
      "CREATE TABLE IF NOT EXISTS learning_hosts (hostname TEXT NOT NULL, measure TEXT NOT NULL, "
      "since_ms INTEGER NOT NULL, window_ms INTEGER NOT NULL, PRIMARY KEY (hostname, measure)) WITHOUT ROWID");
}

void LearningLedger::count(const std::string& hostname, const std::string& key, std::int64_t unix_ms) {
  // Floors to the window start, negative times included: with 60000 ms windows, -1 gives ((-1 +
  // 60000) % 60000) = 59999, so the start is -60000.
  const auto start = unix_ms - ((unix_ms % window_ms_) + window_ms_) % window_ms_;
  ++open_[start][hostname][key];
}

void LearningLedger::close_windows(store::Connection& connection, std::int64_t now_ms, const ThresholdOf& in_force) {
  // Rows older than the horizon go first, for every host of this measure.
  connection.prepare("DELETE FROM learning_windows WHERE measure = ?1 AND window_start < ?2")
      .bind(1, measure_)
      .bind(2, now_ms - kLearningHorizonMs)
      .run();
  // open_ is ordered by start, so the loop stops at the first window that is still current or
  // later.
  const auto current = now_ms - ((now_ms % window_ms_) + window_ms_) % window_ms_;
  for (auto it = open_.begin(); it != open_.end() && it->first < current;) {
    for (const auto& [hostname, keys] : it->second) {
      // Observation of a host starts with its first closed window; a change of window length starts it afresh,
      // since the old windows' counts measure something else.
      connection
          .prepare(
              "INSERT INTO learning_hosts (hostname, measure, since_ms, window_ms) VALUES (?1, ?2, ?3, ?4) "
              "ON CONFLICT (hostname, measure) DO UPDATE SET since_ms = excluded.since_ms, "
              "window_ms = excluded.window_ms WHERE learning_hosts.window_ms != excluded.window_ms")
          .bind(1, hostname)
          .bind(2, measure_)
          .bind(3, now_ms)
          .bind(4, window_ms_)
          .run();
      std::int64_t busiest = 0;
      for (const auto& [key, count] : keys) busiest = std::max(busiest, count);
      // A window at or over the host's threshold in force is not written, but its host row above
      // has been, so it counts later as a quiet window.
      if (busiest >= in_force(hostname)) continue;
      // An old window counted again from events that came after it was closed keeps the larger
      // busiest count, not the sum of the two.
      connection
          .prepare(
              "INSERT INTO learning_windows (hostname, measure, window_start, busiest) VALUES (?1, ?2, ?3, ?4) "
              "ON CONFLICT (hostname, measure, window_start) DO UPDATE SET busiest = max(busiest, excluded.busiest)")
          .bind(1, hostname)
          .bind(2, measure_)
          .bind(3, it->first)
          .bind(4, busiest)
          .run();
    }
    // erase returns the next entry, which keeps the loop's iterator valid.
    it = open_.erase(it);
  }
}

std::vector<std::string> LearningLedger::hosts(store::Connection& connection) {
  auto query = connection.prepare("SELECT hostname FROM learning_hosts WHERE measure = ?1 ORDER BY hostname");
  query.bind(1, measure_);
  std::vector<std::string> names;
  while (query.step()) names.push_back(query.text(0));
  return names;
}

Learned LearningLedger::learned(store::Connection& connection, const std::string& hostname, std::int64_t now_ms,
                                std::int64_t safe_default) {
  auto since_query =
      connection.prepare("SELECT since_ms FROM learning_hosts WHERE hostname = ?1 AND measure = ?2 AND window_ms = ?3");
  since_query.bind(1, hostname).bind(2, measure_).bind(3, window_ms_);
  // No row for this measure at the current window length, whether the host was never seen or only
  // under another length: the default, with nothing observed.
  if (!since_query.step()) return {safe_default, 0};
  // A since_ms later than now gives 0; anything longer than the horizon is capped, matching the
  // rows read below.
  const auto observed_ms = std::clamp<std::int64_t>(now_ms - since_query.integer(0), 0, kLearningHorizonMs);
  std::vector<std::int64_t> busiest;
  auto rows = connection.prepare(
      "SELECT busiest FROM learning_windows WHERE hostname = ?1 AND measure = ?2 AND window_start >= ?3");
  rows.bind(1, hostname).bind(2, measure_).bind(3, now_ms - kLearningHorizonMs);
  while (rows.step()) busiest.push_back(rows.integer(0));
  // Integer division: one day of 60000 ms windows is 1440 windows seen.
  return {learned_threshold(std::move(busiest), observed_ms / window_ms_, observed_ms, safe_default), observed_ms};
}

}  // namespace service::detect
