// The application origin of the Windows backend and how its requests map onto the asset provider. Platform-free,
// so that the rules are tested on every platform; which addresses are on the origin is the shared rule
// (shell/origin_rules.h).
//
// WebView2 serves a custom scheme poorly (no secure context, no CORS for the page's fetches), so the origin is an
// http one on a host name under ".localhost" (reserved, never resolved to the network): WebResourceRequested
// answers every request on it before it could leave the machine.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/assets.h"
#include "qw/shared_constants.h"
#include "shell/origin_rules.h"

namespace qw::shell::webview2 {

inline constexpr std::string_view kAppOrigin = "http://quellwatch.localhost";

namespace detail {
// The service allows only the shared application origins: this backend's must be one of them.
constexpr bool is_shared_origin(std::string_view origin) {
  for (std::string_view shared : kApplicationOrigins)
    if (shared == origin) return true;
  return false;
}
static_assert(is_shared_origin(kAppOrigin), "add the WebView2 origin to common/shared_constants.json");
}  // namespace detail

// The address of a window's start page: `url` is a path on the origin ("index.html").
inline std::string start_address(std::string_view url) { return shell::start_address(kAppOrigin, url); }

// The path of `uri` (query and fragment dropped, escapes kept) when it lies on the application origin; nothing for
// any other origin, "http://quellwatch.localhost.example.com/" included.
inline std::optional<std::string> path_on_app_origin(std::string_view uri) { return path_on_origin(uri, kAppOrigin); }

// The response header block WebView2 takes: "Name: value" lines joined by CR LF, the content type first, then the
// answer's own headers (those the Linux backend sends too).
inline std::string response_header_block(const AssetAnswer& answer) {
  std::string block = "Content-Type: " + answer.content_type;
  for (const HttpHeader& header : answer.headers) block += "\r\n" + header.name + ": " + header.value;
  return block;
}

}  // namespace qw::shell::webview2
