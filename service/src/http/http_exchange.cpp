/*
 * Gives header lookup that ignores letter case, and picks an error body's shape from the request
 * method.
 */
#include "http/http_exchange.h"

#include "http/json_shapes.h"

#include <algorithm>

namespace service::http {
namespace {

// Only ASCII letters are folded; other bytes must match exactly.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool HeaderNameLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return lower(x) < lower(y); });
}

// The view points into this request's header map and is valid only while the request lives.
std::optional<std::string_view> HttpRequest::header(std::string_view name) const {
  const auto found = headers.find(name);
  if (found == headers.end()) return std::nullopt;
  return std::string_view(found->second);
}

HttpReply error_reply(std::string_view method, int status, const std::string& message) {
  if (method == "PUT") return {status, kTextType, message, {}};
  return {status, kJsonType, to_wire(error_body(message)), {}};
}

}  // namespace service::http
