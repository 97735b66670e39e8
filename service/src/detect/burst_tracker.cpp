/*
 * Keeps open bursts in two maps that stay in step: bursts_ by anomaly id, and by_key_ from each
 * part's key to that id. opened registers a crossing, and extend folds later events into it and
 * flags it changed. changed and mark_written let the caller rewrite each grown burst's text once.
 * end_quiet drops bursts whose keys have all gone quiet.
 */
#include "detect/burst_tracker.h"

#include <algorithm>

namespace service::detect {

void BurstTracker::opened(std::int64_t anomaly_id, std::vector<BurstPart> parts) {
  // A key that an older burst held now points here; the older burst keeps its part.
  for (const auto& part : parts) by_key_[part.key] = anomaly_id;
  bursts_[anomaly_id] = {anomaly_id, std::move(parts), false};
}

bool BurstTracker::extend(const std::string& key, std::int64_t event_ms, std::int64_t now_ms) {
  const auto id = by_key_.find(key);
  if (id == by_key_.end()) return false;
  auto& burst = bursts_.at(id->second);
  for (auto& part : burst.parts) {
    if (part.key != key) continue;
    // Only the part with this key grows; the other parts of the same burst keep their counts.
    ++part.count;
    // Events may come a little out of order.
    part.first_ms = std::min(part.first_ms, event_ms);
    part.last_ms = std::max(part.last_ms, event_ms);
    part.seen_ms = std::max(part.seen_ms, now_ms);
  }
  // The flag is set even for an event inside the existing span, because the count still changed
  // and must be written.
  burst.changed = true;
  return true;
}

void BurstTracker::end_quiet(std::int64_t now_ms) {
  for (auto it = bursts_.begin(); it != bursts_.end();) {
    const auto& parts = it->second.parts;
    // A burst whose last count is not written yet stays until it is.
    const bool quiet = !it->second.changed && std::all_of(parts.begin(), parts.end(), [&](const BurstPart& part) {
      return now_ms - part.seen_ms >= quiet_ms_;
    });
    if (!quiet) {
      ++it;
      continue;
    }
    // Both maps are cleared together, so extend never finds an id that has no burst.
    for (const auto& part : parts) by_key_.erase(part.key);
    it = bursts_.erase(it);
  }
}

std::vector<const OpenBurst*> BurstTracker::changed() const {
  std::vector<const OpenBurst*> out;
  for (const auto& [id, burst] : bursts_) {
    // The pointers stay valid across later inserts into the map; only erasing that burst in
    // end_quiet invalidates them.
    if (burst.changed) out.push_back(&burst);
  }
  return out;
}

void BurstTracker::mark_written() {
  for (auto& [id, burst] : bursts_) burst.changed = false;
}

}  // namespace service::detect
