#include "detect/threshold_learning.h"

#include <algorithm>
#include <cmath>

namespace service::detect {

std::int64_t learned_threshold(std::vector<std::int64_t> busiest, std::int64_t windows_seen, std::int64_t observed_ms,
                               std::int64_t safe_default) {
  if (observed_ms < kLeastObservedMs || busiest.empty()) return safe_default;
  const auto windows = std::max<std::int64_t>(windows_seen, static_cast<std::int64_t>(busiest.size()));
  const auto quiet = windows - static_cast<std::int64_t>(busiest.size());
  std::sort(busiest.begin(), busiest.end());
  // The value at the percentile's rank among all windows, the quiet ones being the lowest.
  const auto rank = static_cast<std::int64_t>(std::ceil(kLearnedPercentile * static_cast<double>(windows))) - 1;
  const std::int64_t at_rank = rank < quiet ? 0
                                            : busiest[static_cast<std::size_t>(std::min<std::int64_t>(
                                                  rank - quiet, static_cast<std::int64_t>(busiest.size()) - 1))];
  const auto with_headroom = at_rank + (at_rank + 1) / 2;
  return std::max(safe_default, with_headroom);
}

void LearningLedger::create_tables(store::Connection& connection) {
  connection.execute(
      "CREATE TABLE IF NOT EXISTS detection_windows (measure TEXT NOT NULL, window_start INTEGER NOT NULL, "
      "busiest INTEGER NOT NULL, PRIMARY KEY (measure, window_start)) WITHOUT ROWID;\n"
      "CREATE TABLE IF NOT EXISTS detection_learning (measure TEXT PRIMARY KEY, since_ms INTEGER NOT NULL, "
      "window_ms INTEGER NOT NULL)");
}

void LearningLedger::count(const std::string& key, std::int64_t unix_ms) {
  const auto start = unix_ms - ((unix_ms % window_ms_) + window_ms_) % window_ms_;
  ++open_[start][key];
}

bool LearningLedger::close_windows(store::Connection& connection, std::int64_t now_ms) {
  // Observation starts with the first call; a change of window length starts it afresh, since the old
  // windows' counts measure something else.
  connection
      .prepare(
          "INSERT INTO detection_learning (measure, since_ms, window_ms) VALUES (?1, ?2, ?3) "
          "ON CONFLICT (measure) DO UPDATE SET since_ms = excluded.since_ms, window_ms = excluded.window_ms "
          "WHERE detection_learning.window_ms != excluded.window_ms")
      .bind(1, measure_)
      .bind(2, now_ms)
      .bind(3, window_ms_)
      .run();
  connection.prepare("DELETE FROM detection_windows WHERE measure = ?1 AND window_start < ?2")
      .bind(1, measure_)
      .bind(2, now_ms - kLearningHorizonMs)
      .run();
  const auto current = now_ms - ((now_ms % window_ms_) + window_ms_) % window_ms_;
  bool wrote = false;
  for (auto it = open_.begin(); it != open_.end() && it->first < current;) {
    std::int64_t busiest = 0;
    for (const auto& [key, count] : it->second) busiest = std::max(busiest, count);
    connection
        .prepare(
            "INSERT INTO detection_windows (measure, window_start, busiest) VALUES (?1, ?2, ?3) "
            "ON CONFLICT (measure, window_start) DO UPDATE SET busiest = max(busiest, excluded.busiest)")
        .bind(1, measure_)
        .bind(2, it->first)
        .bind(3, busiest)
        .run();
    wrote = true;
    it = open_.erase(it);
  }
  return wrote;
}

std::int64_t LearningLedger::threshold(store::Connection& connection, std::int64_t now_ms, std::int64_t safe_default) {
  auto since_query =
      connection.prepare("SELECT since_ms FROM detection_learning WHERE measure = ?1 AND window_ms = ?2");
  since_query.bind(1, measure_).bind(2, window_ms_);
  if (!since_query.step()) return safe_default;
  const auto observed_ms = std::min(now_ms - since_query.integer(0), kLearningHorizonMs);
  std::vector<std::int64_t> busiest;
  auto rows = connection.prepare("SELECT busiest FROM detection_windows WHERE measure = ?1 AND window_start >= ?2");
  rows.bind(1, measure_).bind(2, now_ms - kLearningHorizonMs);
  while (rows.step()) busiest.push_back(rows.integer(0));
  return learned_threshold(std::move(busiest), observed_ms / window_ms_, observed_ms, safe_default);
}

}  // namespace service::detect
