// The page's notifications, shown through the desktop's notification service (org.freedesktop.Notifications on the
// session bus) by the console itself. The engine's own path asks the service for its capabilities once, waits 20 ms
// for the answer, and after a slower one shows nothing for the rest of the run; here every call is asynchronous.
// A click on a notification's default action is the engine's "clicked"; the service closing it is its "closed".
#pragma once

#include <webkit2/webkit2.h>

namespace qw::shell::gtk {

// Sends `notification` to the desktop; false when there is no session bus to send it on.
bool show_on_desktop(WebKitNotification* notification);

}  // namespace qw::shell::gtk
