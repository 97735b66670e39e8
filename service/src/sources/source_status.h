#pragma once
// What each source says about itself (watching or not, how, what went wrong), for GET /api/status and the log.
// Sources publish from their own threads; the HTTP threads read.

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <string>

namespace service::sources {

class StatusBoard {
 public:
  // state: an object that holds at least "name" and "state".
  void publish(const std::string& name, nlohmann::json state);
  // A part of the service other than a source (for example what the store keeps), shown under its own key.
  void publish_part(const std::string& key, nlohmann::json state);
  // {"sources": [...]} in name order, and each part under its key.
  nlohmann::json snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, nlohmann::json> states_;
  std::map<std::string, nlohmann::json> parts_;
};

}  // namespace service::sources
