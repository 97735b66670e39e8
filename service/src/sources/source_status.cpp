#include "sources/source_status.h"

namespace service::sources {

void StatusBoard::publish(const std::string& name, nlohmann::json state) {
  std::lock_guard lock(mutex_);
  states_[name] = std::move(state);
}

nlohmann::json StatusBoard::snapshot() const {
  std::lock_guard lock(mutex_);
  auto sources = nlohmann::json::array();
  for (const auto& [name, state] : states_) sources.push_back(state);
  return {{"sources", sources}};
}

}  // namespace service::sources
