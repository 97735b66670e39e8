// A stand-in for the desktop's notification service, for the window tests: owns org.freedesktop.Notifications on
// the session bus it is given (a private one), answers what a notification client asks, and appends one line per
// call to a log file:
//   call <Method>
//   notify <id>\tapp=<app name>\tsummary=<summary>\tbody=<body>\tactions=<key,label,...>
//   close <id>
// Tabs, newlines and backslashes inside a field are written as \t, \n and \\, so one call is one line.
// SIGUSR1 does what a click on the last notification does on a desktop: ActionInvoked(id, "default"), then
// NotificationClosed(id, 2), and the line "clicked <id>". SIGTERM and SIGINT stop it. "ready" on standard output
// once the name is owned; status 1 when it cannot be had.
//
//   qw-test-notifications <log-file>
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace {

// The bus name to own and the object path to register; signals are sent from this path with the
// interface named like the bus name.
constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// Reasons sent in NotificationClosed: the click simulation sends kClosedByUser, and
// CloseNotification sends kClosedByCall.
constexpr guint32 kClosedByUser = 2;
constexpr guint32 kClosedByCall = 3;

// Introspection data for the object registered at kPath. Notify takes its arguments in this order:
// app name, id to replace, icon, summary, body, actions, hints, timeout. It returns the id.
constexpr const char* kInterface = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

// State shared by every callback through its user-data pointer.
struct Service {
  std::ofstream log;
  GMainLoop* loop = nullptr;
  GDBusConnection* bus = nullptr;
  // next_id counts up from 1 for new notifications. last_id is what SIGUSR1 clicks. owned is set
  // once the name is held, cleared if it is lost, and decides the exit status.
  guint32 next_id = 1;
  guint32 last_id = 0;  // 0: nothing shown yet
  bool owned = false;
};

// Keeps each field on one line of the log, for example a tab becomes the two characters backslash
// and t. text must not be null.
std::string escaped(const char* text) {
  std::string out;
  for (const char* c = text; *c; ++c) {
    switch (*c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += *c;
    }
  }
  return out;
}

// std::endl flushes each line, so a test reading the log while the service runs sees every call at
// once.
void write(Service& service, const std::string& line) { service.log << line << std::endl; }

void emit(Service& service, const char* signal, GVariant* parameters) {
  // A null destination broadcasts the signal to every listener on the bus.
  g_dbus_connection_emit_signal(service.bus, nullptr, kPath, kName, signal, parameters, nullptr);
}

// Dispatches on the method name. For every method, known or not, the "call <Method>" line is
// written after the reply, so a Notify logs its notify line before its call line.
void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer data) {
  auto& service = *static_cast<Service*>(data);
  const std::string name = method;
  // Answered before anything is written: the engine gives GetCapabilities 20 ms and then shows nothing all run.
  if (name == "GetCapabilities") {
    const gchar* capabilities[] = {"actions", "body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", const_cast<gchar**>(capabilities)));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(ssss)", "qw-test-notifications", "Quellwatch", "1", "1.2"));
  } else if (name == "Notify") {
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    gint32 timeout = 0;
    GVariant* actions = nullptr;
    GVariant* hints = nullptr;
    // "&s" borrows strings from parameters, and "@" takes new references, which is why actions and
    // hints are unref'd below.
    g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                  &timeout);
    std::string listed;
    GVariantIter iter;
    const gchar* action = nullptr;
    g_variant_iter_init(&iter, actions);
    while (g_variant_iter_next(&iter, "&s", &action)) listed += (listed.empty() ? "" : ",") + escaped(action);
    g_variant_unref(actions);
    g_variant_unref(hints);
    // A nonzero replaces id is reused and does not advance the counter. For example, the first two
    // Notify calls get 1 and 2, and replacing 1 returns 1 while the next new one gets 3.
    const guint32 id = replaces != 0 ? replaces : service.next_id++;
    service.last_id = id;
    write(service, "notify " + std::to_string(id) + "\tapp=" + escaped(app) + "\tsummary=" + escaped(summary) +
                       "\tbody=" + escaped(body) + "\tactions=" + listed);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  } else if (name == "CloseNotification") {
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    write(service, "close " + std::to_string(id));
    // NotificationClosed is sent for any id asked for, including one that was never shown.
    emit(service, "NotificationClosed", g_variant_new("(uu)", id, kClosedByCall));
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
  }
  write(service, "call " + name);
}

// Returns G_SOURCE_CONTINUE so that every SIGUSR1 is handled, not just the first. With nothing
// shown yet, it only logs "clicked none". The flush sends both signals before the log line, so a
// test that sees "clicked" can expect them on the bus.
gboolean on_click(gpointer data) {
  auto& service = *static_cast<Service*>(data);
  if (service.last_id == 0) {
    write(service, "clicked none");
    return G_SOURCE_CONTINUE;
  }
  emit(service, "ActionInvoked", g_variant_new("(us)", service.last_id, "default"));
  emit(service, "NotificationClosed", g_variant_new("(uu)", service.last_id, kClosedByUser));
  g_dbus_connection_flush_sync(service.bus, nullptr, nullptr);
  write(service, "clicked " + std::to_string(service.last_id));
  return G_SOURCE_CONTINUE;
}

gboolean on_stop(gpointer data) {
  g_main_loop_quit(static_cast<Service*>(data)->loop);
  return G_SOURCE_REMOVE;
}

// Flushed with std::endl, so the parent reading standard output sees "ready" as soon as the name
// is owned.
void on_name_acquired(GDBusConnection*, const gchar*, gpointer data) {
  static_cast<Service*>(data)->owned = true;
  std::cout << "ready" << std::endl;
}

// With DO_NOT_QUEUE, a name already held elsewhere arrives here without ever being acquired. owned
// is then still false, which gives "is not to be had" and exit status 1.
void on_name_lost(GDBusConnection*, const gchar*, gpointer data) {
  auto& service = *static_cast<Service*>(data);
  std::cerr << "qw-test-notifications: " << kName << (service.owned ? " lost" : " is not to be had") << "\n";
  service.owned = false;
  g_main_loop_quit(service.loop);
}

}  // namespace

// Exit status 2 for usage or log errors, 1 when the bus, the object or the name cannot be had, 0
// after a stop by signal while the name was held.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: qw-test-notifications <log-file>\n";
    return 2;
  }
  Service service;
  // Opened for appending, so lines already in the file are kept.
  service.log.open(argv[1], std::ios::app);
  if (!service.log) {
    std::cerr << "qw-test-notifications: cannot write " << argv[1] << "\n";
    return 2;
  }
  GError* error = nullptr;
  service.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  // The interface is parsed only when the bus was reached. Either failure leaves error set and
  // node null.
  GDBusNodeInfo* node = service.bus ? g_dbus_node_info_new_for_xml(kInterface, &error) : nullptr;
  if (!node) {
    std::cerr << "qw-test-notifications: " << error->message << "\n";
    g_error_free(error);
    return 1;
  }
  // Only method calls are handled; there are no properties to get or set.
  const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
  const guint object =
      g_dbus_connection_register_object(service.bus, kPath, node->interfaces[0], &vtable, &service, nullptr, &error);
  g_dbus_node_info_unref(node);
  if (object == 0) {
    std::cerr << "qw-test-notifications: " << error->message << "\n";
    g_error_free(error);
    return 1;
  }
  service.loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGUSR1, on_click, &service);
  g_unix_signal_add(SIGTERM, on_stop, &service);
  g_unix_signal_add(SIGINT, on_stop, &service);
  // The name is requested after the object is registered and the signal handlers are added, so
  // "ready" means calls can be answered at once.
  const guint owner = g_bus_own_name_on_connection(service.bus, kName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                                   on_name_acquired, on_name_lost, &service, nullptr);
  g_main_loop_run(service.loop);
  // Read before the name is released, so it reflects whether the loop ended with the name still
  // held.
  const bool failed = !service.owned;
  g_bus_unown_name(owner);
  g_dbus_connection_unregister_object(service.bus, object);
  g_main_loop_unref(service.loop);
  g_object_unref(service.bus);
  return failed ? 1 : 0;
}
