/*
 * Shows page notifications through the desktop service's D-Bus interface and ties them back to
 * their WebKitNotification objects. show_on_desktop opens the session bus on first use, subscribes
 * to the service's signals and sends Notify without waiting. on_notify_answer stores the returned
 * id in desktop().shown, which owns one reference to each notification. Service signals look up
 * that map to report clicks and closes to the page. If the page closes a notification before its
 * id arrives, on_closed marks it with kClosedEarly, and the answer handler then closes it on the
 * desktop right away instead of storing it.
 */
#include "shell/gtk/desktop_notifications.h"

#include <gio/gio.h>

#include <map>

namespace qw::shell::gtk {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

struct Desktop {
  GDBusConnection* bus = nullptr;
  std::map<guint32, WebKitNotification*> shown;  // by the service's id, each holding a reference
};

// This is a function-local static, so the one Desktop is created on first use.
Desktop& desktop() {
  static Desktop d;
  return d;
}

// Drops a notification from the shown ones; true when it was there.
bool forget(guint32 id) {
  auto& shown = desktop().shown;
  const auto it = shown.find(id);
  if (it == shown.end()) return false;
  WebKitNotification* notification = it->second;
  shown.erase(it);
  // The map's reference is released only after the entry is erased, so the map never holds a freed
  // pointer.
  g_object_unref(notification);
  return true;
}

void on_desktop_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                       GVariant* parameters, gpointer) {
  guint32 id = 0;
  // The parameter type is checked before g_variant_get, so signals with an unexpected shape are
  // ignored.
  if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    const gchar* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    const auto it = desktop().shown.find(id);
    // Only the "default" action key, sent by show_on_desktop, counts as a click.
    if (it != desktop().shown.end() && g_strcmp0(action, "default") == 0) webkit_notification_clicked(it->second);
  } else if (g_strcmp0(signal, "NotificationClosed") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    g_variant_get(parameters, "(uu)", &id, nullptr);
    const auto it = desktop().shown.find(id);
    if (it == desktop().shown.end()) return;
    // The extra reference keeps the notification alive after forget drops the map's reference,
    // which could be the last one.
    WebKitNotification* notification = g_object_ref(it->second);
    forget(id);
    webkit_notification_close(notification);  // the page hears "close"
    g_object_unref(notification);
  }
}

// This is an object data key for a notification the page closed before the service sent back its
// id.
constexpr const char* kClosedEarly = "qw-closed-before-shown";

// The call is fire-and-forget, with no reply type and no callback.
void close_on_desktop(guint32 id) {
  g_dbus_connection_call(desktop().bus, kService, kPath, kInterface, "CloseNotification", g_variant_new("(u)", id),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

// The page closed it (or the engine did): the desktop takes it away too, once it has said its id.
void on_closed(WebKitNotification* notification, gpointer) {
  // The map is keyed by id, so finding a notification means a linear search by value.
  for (const auto& [id, shown] : desktop().shown) {
    if (shown != notification) continue;
    // The id is copied first, because forget erases the entry that the binding refers to.
    const guint32 closed = id;
    forget(closed);
    close_on_desktop(closed);
    return;
  }
  // Not being found means the Notify answer is still pending, so the flag is left for
  // on_notify_answer.
  g_object_set_data(G_OBJECT(notification), kClosedEarly, GINT_TO_POINTER(1));
}

void on_notify_answer(GObject* bus, GAsyncResult* result, gpointer data) {
  // data holds the reference taken when Notify was sent. Each path below either drops it or moves
  // it into shown.
  auto* notification = static_cast<WebKitNotification*>(data);
  GError* error = nullptr;
  GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  // On failure the notification is never stored, and its reference is dropped.
  if (!answer) {
    g_message("desktop notification not shown: %s", error->message);
    g_error_free(error);
    g_object_unref(notification);
    return;
  }
  guint32 id = 0;
  g_variant_get(answer, "(u)", &id);
  g_variant_unref(answer);
  forget(id);  // a service may reuse an id
  // The page already closed it, so the new desktop notification is taken away at once.
  if (g_object_get_data(G_OBJECT(notification), kClosedEarly)) {
    close_on_desktop(id);
    g_object_unref(notification);
    return;
  }
  desktop().shown[id] = notification;
}

// A failed bus connection leaves bus null, so the next call tries again. The subscription is made
// only on the call that first connects.
bool connected() {
  Desktop& d = desktop();
  if (d.bus) return true;
  d.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!d.bus) return false;
  // Filtering on sender, interface and path, with a null member, delivers every signal of the
  // service to on_desktop_signal.
  g_dbus_connection_signal_subscribe(d.bus, kService, kInterface, nullptr, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                     on_desktop_signal, nullptr, nullptr);
  return true;
}

}  // namespace

bool show_on_desktop(WebKitNotification* notification) {
  if (!connected()) return false;
  // The actions are a list of key and label pairs. "default" is the key that on_desktop_signal
  // treats as a click.
  const gchar* actions[] = {"default", "Open", nullptr};
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
  // The desktop entry's name, so the desktop shows the console's name and icon.
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(g_get_prgname()));
  const gchar* title = webkit_notification_get_title(notification);
  // Services may read markup in the body; the page's text (a monitored host's name, say) is text only.
  const gchar* text = webkit_notification_get_body(notification);
  gchar* body = g_markup_escape_text(text ? text : "", -1);
  // The handler is connected before Notify is sent, so a close during the wait can be caught and
  // flagged.
  g_signal_connect(notification, "closed", G_CALLBACK(on_closed), nullptr);
  // Following the notification spec, a replaces-id of 0 asks for a new notification, and a timeout
  // of -1 leaves expiry to the service.
  g_dbus_connection_call(desktop().bus, kService, kPath, kInterface, "Notify",
                         g_variant_new("(susss^asa{sv}i)", g_get_application_name(), 0u, "", title ? title : "", body,
                                       actions, &hints, -1),
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_notify_answer,
                         g_object_ref(notification));
  // g_variant_new has copied the escaped body, so it can be freed now.
  g_free(body);
  return true;
}

}  // namespace qw::shell::gtk
