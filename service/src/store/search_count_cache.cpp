/*
 * Implements a least-recently-used cache in a vector under one mutex. find and store scan every
 * slot and stamp the one used with a rising clock, and a full cache evicts the smallest stamp.
 */
#include "store/search_count_cache.h"

#include <algorithm>

namespace service::store {

std::optional<SearchCount> SearchCountCache::find(const SearchCountKey& key) {
  std::lock_guard lock(mutex_);
  for (auto& slot : slots_) {
    if (slot.key == key) {
      slot.last_used = ++clock_;
      return slot.count;
    }
  }
  return std::nullopt;
}

void SearchCountCache::store(const SearchCountKey& key, const SearchCount& count) {
  std::lock_guard lock(mutex_);
  for (auto& slot : slots_) {
    if (slot.key != key) continue;
    // Two requests may count the same search at once; the later state of the list wins.
    const bool newer =
        std::tie(count.rewrites, count.covered_up_to) >= std::tie(slot.count.rewrites, slot.count.covered_up_to);
    // std::tie compares the rewrite number first, then covered_up_to: a stored (3, 500) stays
    // against (3, 400) but is replaced by (4, 100) or by an equal pair.
    if (newer) slot.count = count;
    slot.last_used = ++clock_;
    return;
  }
  // The empty check means a capacity of 0 still holds one entry.
  if (slots_.size() >= capacity_ && !slots_.empty()) {
    auto oldest = std::min_element(slots_.begin(), slots_.end(),
                                   [](const Slot& a, const Slot& b) { return a.last_used < b.last_used; });
    slots_.erase(oldest);
  }
  slots_.push_back({key, count, ++clock_});
}

std::int64_t SearchCountCache::full_counts() const {
  std::lock_guard lock(mutex_);
  return full_counts_;
}

void SearchCountCache::note_full_count() {
  std::lock_guard lock(mutex_);
  ++full_counts_;
}

}  // namespace service::store
