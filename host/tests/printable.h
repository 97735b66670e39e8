// Readable names for parameterised cases holding raw bytes (tests only).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace qw::testing {

inline std::string printable(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x21 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out.empty() ? "(empty)" : out;
}

}  // namespace qw::testing
