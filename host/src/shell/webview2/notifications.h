// The page's web notifications, shown by the console itself (NotificationReceived, handled): a notification-area
// balloon of the console's own, which Windows 10 and 11 show as a notification under the console's name. Clicking
// it brings the window forward and tells the page (its onclick opens the record); dismissed or timed out, the page
// is told it closed. Only the application origin is ever granted the permission (permission_policy.h); should a
// notification of another origin arrive all the same, it is marked handled and shown by nobody. Where the host
// cannot show one, or the runtime predates the event, the runtime shows it with its own notification UI.
//
// The icon is added with the first notification and removed on every way out: the window closed, the loop left
// with an error (close()), and a crash (an unhandled-exception filter). When Explorer starts again its notification
// area is empty: the icon is added back on its TaskbarCreated message.
#pragma once

#include <windows.h>

#include "WebView2.h"

namespace qw::shell::webview2 {

// The notification area's messages about the console's icon, to the window that owns it: the window procedure calls
// Notifications::on_icon_message. Another process may post it; all it can do is bring the window forward.
inline constexpr UINT kNotifyIconMessage = WM_APP + 2;

class Notifications {
 public:
  Notifications() = default;
  Notifications(const Notifications&) = delete;
  Notifications& operator=(const Notifications&) = delete;
  ~Notifications() { close(); }

  // Removes the icon (the process ends without destructors); a notification still shown is reported closed.
  void close();

  // Shows the notifications of `view`, whose window is `owner`, with `icon`. Nothing on a runtime without
  // NotificationReceived.
  void handle(ICoreWebView2* view, HWND owner, HICON icon);

  // For kNotifyIconMessage (the notification area's version 4 messages).
  void on_icon_message(LPARAM lparam);

  // Explorer's broadcast that its taskbar was (re)created; the window procedure calls on_taskbar_created for it.
  static UINT taskbar_created_message();
  void on_taskbar_created();

 private:
  HRESULT on_received(ICoreWebView2NotificationReceivedEventArgs* args);
  bool add_icon();
  bool show_balloon(const wchar_t* title, const wchar_t* body);
  // The notification on show ends: clicked or closed.
  void finish(bool clicked);

  HWND owner_ = nullptr;
  HICON icon_ = nullptr;
  bool icon_added_ = false;
  ICoreWebView2Notification* shown_ = nullptr;
};

}  // namespace qw::shell::webview2
