/*
 * Turns httplib results into JSON or key sets and builds the contacts request body, so HTTP tests
 * compare answers without repeating their parsing.
 */
#pragma once
// Small helpers for reading answers in the HTTP tests.

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>

namespace service::test_support {

// No response gives null. A body that is not JSON gives a discarded value instead of throwing,
// because parse is called with exceptions off.
inline nlohmann::json json_of(const httplib::Result& result) {
  if (!result) return nullptr;
  return nlohmann::json::parse(result->body, nullptr, false);
}

inline std::set<std::string> keys_of(const nlohmann::json& object) {
  std::set<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.insert(key);
  return keys;
}

inline std::string contacts_body(const std::string& email, const std::string& phone, const std::string& token,
                                 const std::string& chat) {
  return nlohmann::json{{"email", email}, {"phoneNumber", phone}, {"telegramBotToken", token}, {"telegramChatId", chat}}
      .dump();
}

}  // namespace service::test_support
