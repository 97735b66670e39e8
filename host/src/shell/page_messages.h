// What the Linux host hears from the page and grants it. Only a page on the application origin is heard or granted
// anything, and the page never names a path, so a message cannot make the host open anything else. The messages'
// text and the download outcomes are host_bridge.h's, shared with the Windows backend.
#pragma once

#include <optional>
#include <string_view>

#include "shell/host_bridge.h"
#include "shell/origin_rules.h"

namespace qw::shell {

// What `message`, posted by the view while it shows `page`, asks for; nothing from other origins or unknown kinds.
inline std::optional<PageRequest> page_request_from(std::string_view message, std::string_view page,
                                                    std::string_view origin) {
  if (!is_on_origin(page, origin)) return std::nullopt;
  return page_request(message);
}

enum class Permission { Notifications, Other };

// Notifications for the application's own page; every other permission (camera, location, ...) to nobody.
constexpr bool may_grant(Permission permission, std::string_view page, std::string_view origin) {
  return permission == Permission::Notifications && is_on_origin(page, origin);
}

}  // namespace qw::shell
