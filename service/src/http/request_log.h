#pragma once
// One line per request: method, path, status, milliseconds and, when the request named one, its Origin. Only the
// path is logged, never the query string or a body, so neither search text nor a contact value or bot token
// reaches the log.

#include <optional>
#include <string>
#include <string_view>

namespace service::http {

std::string request_log_line(std::string_view method, std::string_view path, int status, double milliseconds,
                             std::optional<std::string_view> origin = std::nullopt);

}  // namespace service::http
