#include "detect/threshold_counter.h"

#include <algorithm>

namespace service::detect {

std::optional<ThresholdCrossing> ThresholdCounter::add(const std::string& key, std::int64_t unix_ms,
                                                       std::int64_t threshold) {
  forget_idle(unix_ms);
  auto& state = keys_[key];
  // Kept in time order, so a late event still falls in (or out of) the window by its own time.
  state.times.insert(std::upper_bound(state.times.begin(), state.times.end(), unix_ms), unix_ms);
  const auto newest = state.times.back();
  while (!state.times.empty() && state.times.front() <= newest - window_ms_) state.times.pop_front();
  const auto count = static_cast<std::int64_t>(state.times.size());
  if (count < threshold || unix_ms < state.quiet_until || unix_ms <= newest - window_ms_) return std::nullopt;
  state.quiet_until = unix_ms + cooldown_ms_;
  return ThresholdCrossing{count, state.times.front()};
}

std::int64_t ThresholdCounter::count_before(const std::string& key, std::int64_t unix_ms) const {
  const auto found = keys_.find(key);
  if (found == keys_.end()) return 0;
  const auto& times = found->second.times;
  const auto from = std::upper_bound(times.begin(), times.end(), unix_ms - window_ms_);
  const auto to = std::upper_bound(times.begin(), times.end(), unix_ms);
  return to > from ? to - from : 0;
}

// Keys with nothing in the window and no cool-down running are dropped, so an address that tried once a month
// ago holds no memory (an attacker can make up addresses and user names freely).
void ThresholdCounter::forget_idle(std::int64_t unix_ms) {
  if (unix_ms - last_sweep_ms_ < window_ms_) return;
  last_sweep_ms_ = unix_ms;
  for (auto it = keys_.begin(); it != keys_.end();) {
    const auto& state = it->second;
    const bool idle =
        (state.times.empty() || state.times.back() <= unix_ms - window_ms_) && state.quiet_until <= unix_ms;
    it = idle ? keys_.erase(it) : std::next(it);
  }
}

}  // namespace service::detect
