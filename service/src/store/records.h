#pragma once
// The records the stand-in writes, before they get their time-ordered ids.

#include <cstdint>
#include <string>

namespace service::store {

struct Event {
  std::int64_t unix_ms = 0;
  std::string hostname;
  std::string type;
  std::string source;
  std::string severity;
  std::string operating_system;
  std::string username;
  std::string ip_address;
  std::string city;
  std::string country;
  std::string message;
};

struct Anomaly {
  std::int64_t unix_ms = 0;
  std::string hostname;
  std::string type;
  std::string description;
};

struct Alert {
  std::int64_t unix_ms = 0;
  std::string type;
  std::string channel;
  std::string hostname;
  std::string message;
};

}  // namespace service::store
