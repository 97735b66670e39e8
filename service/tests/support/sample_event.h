// One plain login event, the same in every store test that only needs rows with a time and a user.
#pragma once

#include <cstdint>
#include <string>

#include "store/records.h"

namespace service::test_support {

inline store::Event event_at(std::int64_t unix_ms, const std::string& username = "alice") {
  store::Event event;
  event.unix_ms = unix_ms;
  event.hostname = "web-01";
  event.type = "Login";
  event.source = "sshd";
  event.severity = "info";
  event.operating_system = "Linux";
  event.username = username;
  event.ip_address = "10.0.0.1";
  event.city = "Oslo";
  event.country = "Norway";
  event.message = "session opened";
  return event;
}

}  // namespace service::test_support
