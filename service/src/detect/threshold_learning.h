#pragma once
// How a threshold is learned from the host's own history. Time is cut into windows of the detection window's
// length; for each window the busiest key's count is kept (a root's or a user's file changes, an address's or a
// user's failed logins). Once a day of windows has been seen, the threshold is the count that 99 % of windows
// stay under (windows without any event count as 0), plus half of it again, and never below the safe default.
// Only the last 14 days count, so a habit that stops is forgotten.

#include "store/sqlite_connection.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace service::detect {

inline constexpr std::int64_t kLearningHorizonMs = 14LL * 24 * 3600 * 1000;
inline constexpr std::int64_t kLeastObservedMs = 24LL * 3600 * 1000;
inline constexpr double kLearnedPercentile = 0.99;

// busiest: the busiest key's count of each window that had any event; windows_seen: every window observed,
// quiet ones included.
std::int64_t learned_threshold(std::vector<std::int64_t> busiest, std::int64_t windows_seen, std::int64_t observed_ms,
                               std::int64_t safe_default);

// Per measure: the open windows' counts per key, and the closed windows' busiest counts in SQLite.
class LearningLedger {
 public:
  LearningLedger(std::string measure, std::int64_t window_ms) : measure_(std::move(measure)), window_ms_(window_ms) {}

  static void create_tables(store::Connection& connection);

  void count(const std::string& key, std::int64_t unix_ms);
  // Writes the windows that ended before now's window; true when any was written.
  bool close_windows(store::Connection& connection, std::int64_t now_ms);
  // The threshold the history supports, at least safe_default.
  std::int64_t threshold(store::Connection& connection, std::int64_t now_ms, std::int64_t safe_default);

 private:
  std::string measure_;
  std::int64_t window_ms_;
  std::map<std::int64_t, std::map<std::string, std::int64_t>> open_;  // window start -> key -> count
};

}  // namespace service::detect
