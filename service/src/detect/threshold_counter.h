#pragma once
// Counts events per key over a sliding window and says when a count reaches its threshold: once, then quiet
// for the cool-down while the counting goes on (a long attack makes one anomaly per cool-down, not one per event).
// Times are the events' own, in milliseconds; events may come a little out of order.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

namespace service::detect {

struct ThresholdCrossing {
  std::int64_t count = 0;          // events in the window, this one included
  std::int64_t first_unix_ms = 0;  // the oldest of them
};

class ThresholdCounter {
 public:
  ThresholdCounter(std::int64_t window_ms, std::int64_t cooldown_ms)
      : window_ms_(window_ms), cooldown_ms_(cooldown_ms) {}

  // Counts one event for key; a crossing when the count is at or over threshold and the key is not cooling down.
  std::optional<ThresholdCrossing> add(const std::string& key, std::int64_t unix_ms, std::int64_t threshold);

  // How many events of key lie in the window that ends at unix_ms (counted, not crossing: a look back).
  std::int64_t count_before(const std::string& key, std::int64_t unix_ms) const;

  std::size_t keys() const { return keys_.size(); }

 private:
  struct KeyState {
    std::deque<std::int64_t> times;
    std::int64_t quiet_until = 0;
  };
  void forget_idle(std::int64_t unix_ms);

  std::int64_t window_ms_;
  std::int64_t cooldown_ms_;
  std::map<std::string, KeyState> keys_;
  std::int64_t last_sweep_ms_ = 0;
};

}  // namespace service::detect
