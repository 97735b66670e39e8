// URLs of the manifest (the development address): "scheme://host[:port]/path[?query][#fragment]".
// Follows the WHATWG URL standard for the parts the manifest can hold; it is strict where the standard would
// repair (white space, control characters, credentials are refused).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qw/result.h"

namespace qw {

struct Url {
  std::string scheme;                   // lower case
  std::string host;                     // lower case; an IPv6 address keeps its brackets
  std::optional<std::uint16_t> port;    // nothing: the scheme's default
  std::string path;                     // "/" at least for special schemes
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  static Result<Url> parse(std::string_view text);
  std::string to_string() const;
  bool operator==(const Url&) const = default;
};

}  // namespace qw
