// The application origin of the Windows backend and how its requests map onto the asset provider. Platform-free,
// so that the rules are tested on every platform.
//
// WebView2 serves a custom scheme poorly (no secure context, no CORS for the page's fetches), so the origin is an
// http one on a host name under ".localhost" (reserved, never resolved to the network): WebResourceRequested
// answers every request on it before it could leave the machine.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/assets.h"

namespace qw::shell::webview2 {

inline constexpr std::string_view kAppOrigin = "http://quellwatch.localhost";

// The address of a window's start page: `url` is a path on the origin ("index.html").
std::string start_address(std::string_view url);

// The path of `uri` (query and fragment dropped, escapes kept) when it lies on the application origin; nothing for
// any other origin, "http://quellwatch.localhost.example.com/" included.
std::optional<std::string> path_on_app_origin(std::string_view uri);

// The response header block WebView2 takes: "Name: value" lines joined by CR LF, the content type first, then the
// answer's own headers (those the Linux backend sends too).
std::string response_header_block(const AssetAnswer& answer);

}  // namespace qw::shell::webview2
