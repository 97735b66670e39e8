#include "shell/gtk/page_bridge.h"

#include "shell/gtk/desktop_notifications.h"
#include "shell/gtk/save_dialog.h"
#include "shell/page_messages.h"

namespace qw::shell::gtk {
namespace {

std::string_view g_origin;  // the application origin, a constant

const char* page_of(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri ? uri : "";
}

// The page posts a JSON text; only its "kind" is read, and only from a page on the origin.
void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* view = WEBKIT_WEB_VIEW(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  const auto request = page_request_from(text ? text : "", page_of(view), g_origin);
  g_free(text);
  if (request == PageRequest::OpenDownloadFolder && !open_download_folder()) {
    // Only heard from a page on the origin (above), so the answer goes back to that page.
    const std::string script = host_event_script(kFolderNotOpenedJson);
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  const auto permission =
      WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) ? Permission::Notifications : Permission::Other;
  if (may_grant(permission, page_of(view), g_origin)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

void on_notification_clicked(WebKitNotification*, gpointer window) { gtk_window_present(GTK_WINDOW(window)); }

// Shown through the desktop's notification service by the console (desktop_notifications.h); a click brings the
// window forward, and the page, told by the engine, opens the record.
gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification, gpointer window) {
  g_signal_connect_object(notification, "clicked", G_CALLBACK(on_notification_clicked), window, GConnectFlags{});
  return show_on_desktop(notification);
}

}  // namespace

void connect_page_bridge(GtkWidget* window, WebKitWebView* view, std::string_view origin) {
  g_origin = origin;
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  g_signal_connect_object(content, "script-message-received::quellwatch", G_CALLBACK(on_script_message), view,
                          GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler(content, "quellwatch");
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  g_signal_connect_object(view, "show-notification", G_CALLBACK(on_show_notification), window, GConnectFlags{});
}

}  // namespace qw::shell::gtk
