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
  // File events: what the change did (a JSON object's text), empty when nothing is known. Stored beside the row,
  // neither searched nor a list column.
  std::string change;
  // Not stored; what detection counts by. When the source received the event (0: at its own time), and whether it
  // adds to the counts (false: a second report of something already counted, as sshd names one try twice).
  std::int64_t received_unix_ms = 0;
  bool counts = true;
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
