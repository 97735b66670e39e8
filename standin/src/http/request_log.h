#pragma once
// One line per request: method, path, status, milliseconds. Only the path is logged, never the query string
// or a body, so neither search text nor a contact value or bot token reaches the log.

#include <string>
#include <string_view>

namespace standin::http {

std::string request_log_line(std::string_view method, std::string_view path, int status, double milliseconds);

}  // namespace standin::http
