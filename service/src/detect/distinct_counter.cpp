/*
 * Keeps, for each key, its distinct values with the newest time each was seen. Reports a crossing
 * when enough of them lie in the window ending at the key's newest time, and the key then stays
 * quiet for the cool-down.
 */
#include "detect/distinct_counter.h"

#include <algorithm>
#include <utility>

namespace service::detect {

void DistinctCounter::drop_before(KeyState& state, std::int64_t oldest_kept_ms) const {
  std::erase_if(state.last_seen, [&](const auto& seen) { return seen.second < oldest_kept_ms; });
}

void DistinctCounter::sweep(std::int64_t unix_ms) {
  // Runs at most once per window of event time, so most adds skip the full scan of every key.
  if (unix_ms - swept_at_ms_ < window_ms_) return;
  swept_at_ms_ = unix_ms;
  std::erase_if(keys_, [&](const auto& entry) {
    return entry.second.newest_ms <= unix_ms - window_ms_ && entry.second.quiet_until <= unix_ms;
  });
}

std::optional<DistinctCrossing> DistinctCounter::add(const std::string& key, const std::string& value,
                                                     std::int64_t unix_ms, std::int64_t threshold) {
  sweep(unix_ms);
  auto& state = keys_[key];
  auto& seen = state.last_seen[value];
  // A late event never moves a value's time backwards.
  seen = std::max(seen, unix_ms);
  state.newest_ms = std::max(state.newest_ms, unix_ms);
  if (state.last_seen.size() > kMostValues) {
    const auto oldest = std::min_element(state.last_seen.begin(), state.last_seen.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; });
    state.last_seen.erase(oldest);
  }
  // Stale values are dropped only when they could make up a crossing: most keys never get near the threshold.
  if (static_cast<std::int64_t>(state.last_seen.size()) < threshold) return std::nullopt;
  // Keeps times in (newest − window, newest]: with a 60000 ms window and newest at 100000, a value
  // last seen at 40000 is dropped and one at 40001 stays.
  drop_before(state, state.newest_ms - window_ms_ + 1);
  const auto count = static_cast<std::int64_t>(state.last_seen.size());
  // A late event older than the window, or one inside a running cool-down, reports nothing even
  // when the count is reached.
  if (count < threshold || unix_ms < state.quiet_until || unix_ms <= state.newest_ms - window_ms_) {
    return std::nullopt;
  }
  state.quiet_until = unix_ms + cooldown_ms_;
  std::vector<std::pair<std::int64_t, std::string>> by_time;
  for (const auto& [name, at] : state.last_seen) by_time.emplace_back(at, name);
  // Newest first, so back() gives first_unix_ms and the front of the list gives the names to show.
  std::sort(by_time.begin(), by_time.end(), std::greater<>());
  DistinctCrossing crossing{count, by_time.back().first, {}};
  for (std::size_t i = 0; i < by_time.size() && i < kNamed; ++i) crossing.newest.push_back(by_time[i].second);
  return crossing;
}

}  // namespace service::detect
