#pragma once
// How a threshold is learned from each host's own history, apart from every other host's (one noisy host must
// not raise a quiet one's). Time is cut into windows of the detection window's length; for each window the
// busiest key's count is kept (a root's or a user's file changes, an address's or a user's failed logins), unless
// it reached the threshold in force: such a window was an anomaly, not the host's normal, and is kept as quiet.
// Once a day of windows has been seen, the threshold is the count that 99 % of windows stay under (windows
// without any event count as 0), plus half of it again, and never below the safe default. Only the last 14 days
// count, so a habit that stops is forgotten. How far the value in force may follow is threshold_bounds.h's.

#include "store/sqlite_connection.h"

#include <cstdint>
#include <functional>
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

struct Learned {
  std::int64_t value = 0;        // what the history supports, at least the safe default
  std::int64_t observed_ms = 0;  // how much history that is (0: the host was never seen)
};

// Per measure: the open windows' counts per host and key, and the closed windows' busiest counts in SQLite.
class LearningLedger {
 public:
  using ThresholdOf = std::function<std::int64_t(const std::string& hostname)>;

  LearningLedger(std::string measure, std::int64_t window_ms) : measure_(std::move(measure)), window_ms_(window_ms) {}

  static void create_tables(store::Connection& connection);

  void count(const std::string& hostname, const std::string& key, std::int64_t unix_ms);
  // Writes the windows that ended before now's window, leaving out those whose busiest count reached the host's
  // threshold in force.
  void close_windows(store::Connection& connection, std::int64_t now_ms, const ThresholdOf& in_force);
  // Every host with history of this measure.
  std::vector<std::string> hosts(store::Connection& connection);
  Learned learned(store::Connection& connection, const std::string& hostname, std::int64_t now_ms,
                  std::int64_t safe_default);

 private:
  std::string measure_;
  std::int64_t window_ms_;
  // window start -> host -> key -> count
  std::map<std::int64_t, std::map<std::string, std::map<std::string, std::int64_t>>> open_;
};

}  // namespace service::detect
