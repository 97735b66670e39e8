// Test-only: the permission requests the stand-in WebView2 loader raises once the page has loaded, with the state the
// console must answer (COREWEBVIEW2_PERMISSION_STATE: 1 allow, 2 deny). Shared with qw-double-check.
#pragma once

namespace qw::double_permissions {

struct Case {
  const char* uri;  // the requester
  int kind;         // COREWEBVIEW2_PERMISSION_KIND
  int state;
};

inline constexpr Case kCases[] = {
    {"http://quellwatch.localhost/index.html", 14, 1},  // local network
    {"http://quellwatch.localhost/index.html", 15, 1},  // loopback network: the service on 127.0.0.1
    {"http://quellwatch.localhost/dashboard", 4, 1},    // notifications
    {"http://quellwatch.localhost/index.html", 2, 2},   // camera
    {"http://quellwatch.localhost/index.html", 3, 2},   // geolocation
    {"http://quellwatch.localhost/index.html", 6, 2},   // clipboard read
    {"http://quellwatch.localhost/index.html", 0, 2},   // unknown
    {"http://quellwatch.localhost/index.html", 99, 2},  // a kind newer than any we know
    {"https://example.com/", 15, 2},
    {"https://example.com/", 4, 2},
    {"http://quellwatch.localhost.example.com/", 4, 2},
    {"http://quellwatch.localhost:8080/", 15, 2},
};

}  // namespace qw::double_permissions
