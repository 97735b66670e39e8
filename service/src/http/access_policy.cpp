/*
 * Builds the allow lists for Origin and Host from the port actually bound and the origins the user
 * names, always appending the console's own origin, and checks that a user's origin has a usable
 * form.
 */
#include "http/access_policy.h"

#include <algorithm>
#include <cctype>

#include "qw/shared_constants.h"

namespace service::http {
namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

constexpr bool is_shared_origin(std::string_view origin) {
  for (std::string_view shared : qw::kApplicationOrigins)
    if (shared == origin) return true;
  return false;
}
// Fails the build if the console origin is not among the shared ones.
static_assert(is_shared_origin(kConsoleOrigin), "the Linux console's origin must be one of the shared origins");

}  // namespace

AccessPolicy::AccessPolicy(std::vector<std::string> extra_origins, int port)
    : origins_(std::move(extra_origins)),
      loopback_host_("127.0.0.1:" + std::to_string(port)),
      localhost_host_("localhost:" + std::to_string(port)) {
  // Appended after the user's origins, so it is allowed whatever they list.
  origins_.emplace_back(kConsoleOrigin);
}

bool AccessPolicy::origin_allowed(std::string_view origin) const {
  return std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
}

bool AccessPolicy::host_allowed(std::string_view host) const {
  return host == loopback_host_ || equal_ignoring_case(host, localhost_host_);
}

bool is_well_formed_origin(std::string_view origin) {
  const auto separator = origin.find("://");
  // "*" and "null" fail here, having no "://"; so does an empty scheme.
  if (separator == std::string_view::npos || separator == 0) return false;
  const auto scheme = origin.substr(0, separator);
  const auto authority = origin.substr(separator + 3);
  // front() has a character to read, since separator is above 0.
  const bool scheme_ok =
      std::isalpha(static_cast<unsigned char>(scheme.front())) && std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
      });
  const bool authority_ok = !authority.empty() && std::all_of(authority.begin(), authority.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
  });
  return scheme_ok && authority_ok;
}

}  // namespace service::http
