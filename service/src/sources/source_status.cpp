/*
 * Keeps the latest JSON state of each source and of each other part under one mutex, a new publish
 * replacing the old state under the same name or key, and snapshot copies both maps under that
 * lock.
 */
#include "sources/source_status.h"

namespace service::sources {

void StatusBoard::publish(const std::string& name, nlohmann::json state) {
  std::lock_guard lock(mutex_);
  states_[name] = std::move(state);
}

void StatusBoard::publish_part(const std::string& key, nlohmann::json state) {
  std::lock_guard lock(mutex_);
  parts_[key] = std::move(state);
}

nlohmann::json StatusBoard::snapshot() const {
  std::lock_guard lock(mutex_);
  auto sources = nlohmann::json::array();
  for (const auto& [name, state] : states_) sources.push_back(state);
  nlohmann::json out = {{"sources", sources}};
  for (const auto& [key, state] : parts_) out[key] = state;
  return out;
}

}  // namespace service::sources
