/*
 * Prefix, suffix and trim tests on string views, plus the username cut and root's failed-login
 * severity.
 */
#pragma once
// Small text helpers the auth line parsers share: views only, no copies until a field is kept.

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

namespace service::sources::journal {

inline constexpr std::size_t kLongestUsername = 256;

inline bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

inline bool ends_with(std::string_view text, std::string_view suffix) {
  // The size check comes first because substr throws when its start is past the end.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// isspace is given unsigned char values, since negative chars are undefined for it.
inline std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Trims, then keeps at most kLongestUsername bytes, so a long name in a line cannot make a record
// grow without bound.
inline std::string username_of(std::string_view text) { return std::string(trimmed(text).substr(0, kLongestUsername)); }

inline std::string failed_login_severity(std::string_view username) {
  return username == "root" ? "critical" : "warning";
}

}  // namespace service::sources::journal
