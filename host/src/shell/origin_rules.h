// What the main view may load and download, given the application origin ("scheme://host"). Platform-free: each
// backend asks these before letting its web view go anywhere. Addresses are compared as the engine gives them
// (scheme and host already lower case); anything unusual is refused rather than interpreted.
#pragma once

#include <string_view>

namespace qw::shell {

// `url` is on `origin`: the origin itself, then nothing or a path, query or fragment. A port, user information or
// a longer host name ("localhost.evil") is another origin.
constexpr bool is_on_origin(std::string_view url, std::string_view origin) {
  if (!url.starts_with(origin)) return false;
  if (url.size() == origin.size()) return true;
  const char next = url[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

// A blob: address that a page on `origin` minted.
constexpr bool is_own_blob(std::string_view url, std::string_view origin) {
  constexpr std::string_view kBlob = "blob:";
  return url.starts_with(kBlob) && is_on_origin(url.substr(kBlob.size()), origin);
}

// Where the main view may go: its own origin, and its own blob: addresses (a file the page hands out).
constexpr bool may_navigate_to(std::string_view url, std::string_view origin) {
  return is_on_origin(url, origin) || is_own_blob(url, origin);
}

// A download the page may start: one of its own blob: addresses, or a data: address (the page built it).
constexpr bool is_page_made_download(std::string_view url, std::string_view origin) {
  return url.starts_with("data:") || is_own_blob(url, origin);
}

// Whether a download is offered at all: one the page made, while the view (`page`, its current address) is on the
// origin. Every other download is cancelled.
constexpr bool may_offer_download(std::string_view url, std::string_view page, std::string_view origin) {
  return is_page_made_download(url, origin) && is_on_origin(page, origin);
}

}  // namespace qw::shell
