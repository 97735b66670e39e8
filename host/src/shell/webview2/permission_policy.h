// Which of the page's permission requests WebView2 is told to allow. Platform-free, so that the table is tested on
// every platform. Allowed, and only to the application origin: reaching the service on 127.0.0.1 (Chromium's
// local-network checks count a page answered by WebResourceRequested as public, so its fetches of the service need
// the loopback kind, and the local-network kind where the runtime asks for that one) and notifications (the page
// asks only when the user turns them on). Everything else is denied, whoever asks.
#pragma once

#include <string_view>

#include "shell/webview2/app_origin.h"

namespace qw::shell::webview2 {

// COREWEBVIEW2_PERMISSION_KIND values. The two network kinds are newer than the SDK the build pins: they follow
// PERSISTENT_STORAGE (13) in the runtime's enumeration, and are named here by value.
inline constexpr int kPermissionNotifications = 4;
inline constexpr int kPermissionLocalNetwork = 14;
inline constexpr int kPermissionLoopbackNetwork = 15;

// COREWEBVIEW2_PERMISSION_STATE values.
enum class PermissionAnswer { Allow = 1, Deny = 2 };

// The answer to a request of `kind` from the page at `uri` (the address WebView2 names as the requester).
constexpr PermissionAnswer permission_answer(int kind, std::string_view uri) {
  const bool ours = is_on_origin(uri, kAppOrigin);
  const bool granted_kind =
      kind == kPermissionNotifications || kind == kPermissionLocalNetwork || kind == kPermissionLoopbackNetwork;
  return ours && granted_kind ? PermissionAnswer::Allow : PermissionAnswer::Deny;
}

}  // namespace qw::shell::webview2
