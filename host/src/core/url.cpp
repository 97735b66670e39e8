#include "core/url.h"

#include <algorithm>

namespace qw {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Special schemes are those with a default port, plus "file".
bool is_special(std::string_view scheme) { return default_port(scheme).has_value() || scheme == "file"; }

// WHATWG forbidden host code points, plus everything outside printable ASCII.
bool forbidden_in_host(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7F) return true;
  return std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos;
}

}  // namespace

Result<Url> Url::parse(std::string_view text) {
  // Each error message quotes the whole input, followed by the reason.
  auto failed = [&](std::string why) { return fail("\"" + std::string(text) + "\" is not a URL: " + why); };
  // Bytes from 0x80 up pass this check. In a host they still fail forbidden_in_host.
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) return failed("white space or a control character");
  }
  // The first colon ends the scheme. A colon at position 0 means the scheme is empty.
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return failed("no scheme");
  Url url;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = text[i];
    // The first character must be a letter. Later characters may also be digits, '+', '-' or '.'.
    if (!(is_alpha(c) || (i > 0 && (is_digit(c) || c == '+' || c == '-' || c == '.')))) return failed("invalid scheme");
    url.scheme += to_lower(c);
  }
  std::string_view rest = text.substr(colon + 1);

  // Fragment and query split off first: they end no other part.
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  // The query is looked for only after the fragment is cut off. So "x:a#b?c" has the fragment
  // "b?c" and no query.
  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }

  if (rest.substr(0, 2) != "//") {
    if (is_special(url.scheme)) return failed("a " + url.scheme + " URL needs \"//\" and a host");
    url.path = std::string(rest);  // an opaque path, e.g. "mailto:x"
    return url;
  }
  rest = rest.substr(2);
  const std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  // The path starts at the first '/' after the authority and keeps that slash. With no slash the
  // path stays empty.
  url.path = slash == std::string_view::npos ? std::string() : std::string(rest.substr(slash));
  if (authority.find('@') != std::string_view::npos) return failed("credentials are not allowed");

  std::string_view host = authority;
  std::string_view port;
  bool has_port = false;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return failed("unclosed IPv6 address");
    host = authority.substr(0, close + 1);
    const std::string_view inner = host.substr(1, host.size() - 2);
    if (inner.empty() || !std::all_of(inner.begin(), inner.end(), [](char c) {
          return is_digit(c) || (to_lower(c) >= 'a' && to_lower(c) <= 'f') || c == ':' || c == '.';
        }))
      return failed("invalid IPv6 address");
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return failed("unexpected text after the IPv6 address");
      port = after.substr(1);
      has_port = true;
    }
  } else if (const std::size_t port_colon = authority.rfind(':'); port_colon != std::string_view::npos) {
    host = authority.substr(0, port_colon);
    port = authority.substr(port_colon + 1);
    has_port = true;
  }
  if (host.empty() && url.scheme != "file") return failed("empty host");
  for (char c : host)
    if (host.front() != '[' && forbidden_in_host(c)) return failed("invalid character in the host");
  for (char c : host) url.host += to_lower(c);

  // "host:" with nothing after the colon is accepted and sets no port.
  if (has_port && !port.empty()) {
    unsigned long value = 0;
    for (char c : port) {
      if (!is_digit(c)) return failed("the port is not a number");
      value = value * 10 + static_cast<unsigned long>(c - '0');
      // The check runs after each digit, so "99999" fails at its fifth digit before value can
      // overflow.
      if (value > 65535) return failed("the port is out of range");
    }
    // The port is kept only when it differs from the scheme's default. A scheme with no default
    // always keeps it.
    if (default_port(url.scheme) != static_cast<std::uint16_t>(value)) url.port = static_cast<std::uint16_t>(value);
  }
  if (url.path.empty() && is_special(url.scheme)) url.path = "/";
  return url;
}

std::string Url::to_string() const {
  std::string out = scheme + ":";
  if (!host.empty() || is_special(scheme)) {
    out += "//" + host;
    if (port) out += ":" + std::to_string(*port);
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

}  // namespace qw
