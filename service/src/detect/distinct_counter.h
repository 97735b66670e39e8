#pragma once
// Counts distinct values per key over a sliding window (user names one address tries, addresses one account fails
// from) and says when their number reaches a threshold: once, then quiet for the cool-down. Times are the events'
// own, in milliseconds.
//
// Keys and values are what an attacker sends, so memory is bounded: a key keeps at most kMostValues values (the
// oldest go first), and a key with nothing in the window and no cool-down running is forgotten.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace service::detect {

struct DistinctCrossing {
  std::int64_t count = 0;           // distinct values in the window, this one included
  std::int64_t first_unix_ms = 0;   // when the oldest of them was last seen
  std::vector<std::string> newest;  // a few of them, the newest first, to name in a description
};

class DistinctCounter {
 public:
  static constexpr std::size_t kMostValues = 1024;
  static constexpr std::size_t kNamed = 5;

  DistinctCounter(std::int64_t window_ms, std::int64_t cooldown_ms)
      : window_ms_(window_ms), cooldown_ms_(cooldown_ms) {}

  std::optional<DistinctCrossing> add(const std::string& key, const std::string& value, std::int64_t unix_ms,
                                      std::int64_t threshold);

  std::size_t keys() const { return keys_.size(); }

 private:
  struct KeyState {
    std::map<std::string, std::int64_t> last_seen;  // value -> its newest time
    std::int64_t newest_ms = 0;
    std::int64_t quiet_until = 0;
  };
  void drop_before(KeyState& state, std::int64_t oldest_kept_ms) const;
  void sweep(std::int64_t unix_ms);

  std::int64_t window_ms_;
  std::int64_t cooldown_ms_;
  std::map<std::string, KeyState> keys_;
  std::int64_t swept_at_ms_ = 0;
};

}  // namespace service::detect
