#pragma once
// The single configuration row: where alerts go (edited by the console) and the detector's thresholds
// (fixed defaults, never changed through the HTTP interface).

#include "store/sqlite_connection.h"

#include <cstdint>
#include <string>

namespace service::store {

struct Contacts {
  std::string email;
  std::string phone_number;
  std::string telegram_bot_token;
  std::string telegram_chat_id;
};

struct Thresholds {
  std::int64_t max_failed_logins = 0;
  std::int64_t max_file_deletes = 0;
  std::int64_t max_file_creates = 0;
  std::int64_t max_file_modifies = 0;

  bool operator==(const Thresholds&) const = default;
};

struct Configuration {
  Contacts contacts;
  Thresholds thresholds;
};

Configuration load_configuration(Connection& connection);

// Replaces the four contacts in one statement and returns the row as stored.
Configuration store_contacts(Connection& connection, const Contacts& contacts);

// Writes the thresholds in force (detection's, learned or pinned); the contacts stay.
void store_thresholds(Connection& connection, const Thresholds& thresholds);

}  // namespace service::store
