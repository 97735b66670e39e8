#include "http/request_log.h"

#include <cstdio>

namespace service::http {
namespace {

constexpr std::size_t kLongestLoggedField = 200;

// Paths arrive percent-decoded and an Origin header is the caller's own text: control bytes are escaped so a
// request cannot forge log lines.
std::string printable(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < kLongestLoggedField; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  if (text.size() > kLongestLoggedField) out += "...";
  return out;
}

}  // namespace

std::string request_log_line(std::string_view method, std::string_view path, int status, double milliseconds,
                             std::optional<std::string_view> origin) {
  char timing[32];
  std::snprintf(timing, sizeof timing, "%.1f ms", milliseconds);
  std::string line = printable(method) + " " + printable(path) + " " + std::to_string(status) + " " + timing;
  if (origin) line += " origin=" + printable(*origin);
  return line;
}

}  // namespace service::http
