/*
 * Checks at compile time that the Windows backend's origin is one of the shared application
 * origins, and provides helpers that build start addresses, map requested addresses to asset
 * paths, and format response headers for WebView2.
 */
#include "shell/webview2/app_origin.h"

#include "qw/shared_constants.h"

namespace qw::shell::webview2 {
namespace {

// The service allows only the shared application origins: this backend's must be one of them.
constexpr bool is_shared_origin(std::string_view origin) {
  for (std::string_view shared : kApplicationOrigins)
    if (shared == origin) return true;
  return false;
}
static_assert(is_shared_origin(kAppOrigin), "add the WebView2 origin to common/shared_constants.json");

// Folds ASCII letters only; every other byte must match exactly.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::string start_address(std::string_view url) {
  std::string address(kAppOrigin);
  if (url.empty() || url.front() != '/') address += '/';
  address += url;
  return address;
}

std::optional<std::string> path_on_app_origin(std::string_view uri) {
  // Scheme and host compare without case; an explicit port 80 is the same origin.
  if (uri.size() < kAppOrigin.size() || !equal_ignoring_case(uri.substr(0, kAppOrigin.size()), kAppOrigin))
    return std::nullopt;
  std::string_view rest = uri.substr(kAppOrigin.size());
  // ':8080/a' loses ':80', leaving '80/a', which the next check refuses; ':80/a?x' ends up as
  // '/a'.
  if (rest.starts_with(":80")) rest.remove_prefix(3);
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return std::nullopt;
  rest = rest.substr(0, rest.find_first_of("?#"));
  // The bare origin maps to '/'.
  return rest.empty() ? std::string("/") : std::string(rest);
}

std::string response_header_block(const AssetAnswer& answer) {
  std::string block = "Content-Type: " + answer.content_type;
  // Each header is preceded by CR LF, so the block has no trailing line break.
  for (const HttpHeader& header : answer.headers) block += "\r\n" + header.name + ": " + header.value;
  return block;
}

}  // namespace qw::shell::webview2
