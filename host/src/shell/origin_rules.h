// What the main view may load and download, given the application origin ("scheme://host"). Platform-free: each
// backend asks these before letting its web view go anywhere or answering a request. Scheme and host compare without
// case, and an http origin written with its default port ":80" is the same origin; anything else unusual is refused
// rather than interpreted.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qw::shell {

namespace detail {

constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (lower(text[i]) != lower(prefix[i])) return false;
  return true;
}

// What follows `origin` in `url` when `url` is on it (empty, or starting with '/', '?' or '#'); nothing otherwise.
constexpr std::optional<std::string_view> rest_on_origin(std::string_view url, std::string_view origin) {
  if (!starts_with_ignoring_case(url, origin)) return std::nullopt;
  std::string_view rest = url.substr(origin.size());
  if (starts_with_ignoring_case(origin, "http://") && rest.starts_with(":80")) rest.remove_prefix(3);
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return std::nullopt;
  return rest;
}

}  // namespace detail

// `url` is on `origin`: the origin itself, then nothing or a path, query or fragment. Another port, user information
// or a longer host name ("localhost.evil") is another origin.
constexpr bool is_on_origin(std::string_view url, std::string_view origin) {
  return detail::rest_on_origin(url, origin).has_value();
}

// The path of `url` (query and fragment dropped, escapes kept for the asset provider) when it is on `origin`; "/"
// for the origin itself.
inline std::optional<std::string> path_on_origin(std::string_view url, std::string_view origin) {
  std::optional<std::string_view> rest = detail::rest_on_origin(url, origin);
  if (!rest) return std::nullopt;
  rest = rest->substr(0, rest->find_first_of("?#"));
  return rest->empty() ? std::string("/") : std::string(*rest);
}

// The address of a window's start page: `url` is a path on `origin` ("index.html" or "/index.html").
inline std::string start_address(std::string_view origin, std::string_view url) {
  std::string address(origin);
  if (url.empty() || url.front() != '/') address += '/';
  address += url;
  return address;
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
