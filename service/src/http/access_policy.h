#pragma once
// Who may talk to the service. Any web page the user opens can send requests to 127.0.0.1, so:
// - a request naming a foreign Origin is refused before it does anything (requests without one, from
//   curl or other local programs, pass);
// - the Host must name the loopback address and this port, which defeats DNS rebinding;
// - CORS answers name only an allowed origin, never `*`;
// - of the console's origins only this platform's is allowed by default: a page served elsewhere under the
//   other platform's name (http://quellwatch.localhost on port 80, say) must not read the stored contacts.
//   Any other origin is allowed only when the user names it.

#include <string>
#include <string_view>
#include <vector>

namespace service::http {

// The origin of the Linux console's page (its custom scheme).
inline constexpr std::string_view kConsoleOrigin = "quellwatch://localhost";

class AccessPolicy {
 public:
  AccessPolicy(std::vector<std::string> extra_origins, int port);

  bool origin_allowed(std::string_view origin) const;
  bool host_allowed(std::string_view host) const;

 private:
  std::vector<std::string> origins_;
  std::string loopback_host_;
  std::string localhost_host_;
};

// A usable --allow-origin value: scheme://host[:port], nothing after it; `*` and `null` are not origins.
bool is_well_formed_origin(std::string_view origin);

}  // namespace service::http
