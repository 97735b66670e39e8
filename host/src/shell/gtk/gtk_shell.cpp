// The Linux backend's PlatformFactory: one GtkWindow per manifest window, each holding a WebKitWebView on an
// ephemeral web context whose custom scheme "quellwatch" is answered by the AssetProvider.
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/engine_data_dir.h"
#include "shell/gtk/engine_settings.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "qw/shared_constants.h"
#include "shell/gtk/fatal_log.h"
#include "shell/gtk/page_bridge.h"
#include "shell/gtk/page_keys.h"
#include "shell/gtk/save_dialog.h"
#include "shell/origin_rules.h"
#include "shell/shell.h"
#include "shell/web_process_watch.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>
#undef Status  // Xlib's macro; qw::Status is meant below

namespace qw::shell::gtk {
namespace {

// The only process-wide state of the backend: where a lost display is reported (Xlib's handler has no user data).
FatalHandler g_fatal = nullptr;

// The service allows only the shared application origins: this backend's must be one of them.
constexpr bool is_shared_origin(std::string_view origin) {
  for (std::string_view shared : kApplicationOrigins)
    if (shared == origin) return true;
  return false;
}
constexpr bool is_scheme_and_host(std::string_view origin) {
  const std::string_view scheme(kScheme), host(kOriginHost);
  return origin.size() == scheme.size() + 3 + host.size() && origin.starts_with(scheme) &&
         origin.substr(scheme.size(), 3) == "://" && origin.ends_with(host);
}
static_assert(is_scheme_and_host(kOrigin) && is_shared_origin(kOrigin),
              "the GTK backend's origin must be listed in common/shared_constants.json");

int on_x_io_error(Display*) {
  if (g_fatal) g_fatal("the connection to the display was lost");
  std::abort();  // a fatal handler must not return
}

std::string origin_url(std::string_view path) {
  std::string url(kOrigin);
  if (path.empty() || path.front() != '/') url += '/';
  return url + std::string(path);
}

void delete_string(gpointer data) { delete static_cast<std::string*>(data); }

class GtkApp final : public Application, public AppHandle {
 public:
  GtkApp(ApplicationContext context, SetupHook hook) : context_(std::move(context)), hook_(std::move(hook)) {}

  ~GtkApp() override {
    if (web_context_) g_object_unref(web_context_);
  }

  Status init() {
    // Not an ephemeral data manager, where the engine refuses notifications outright: one over a folder of this
    // run's own, outside $HOME and removed at the end (engine_data_dir.h).
    // Without that folder the console still runs, in memory only and without notifications.
    engine_data_ = EngineDataDir::create();
    if (!engine_data_) {
      g_warning(
          "no private folder in the temporary directory for the web engine; running without desktop "
          "notifications");
    }
    WebKitWebsiteDataManager* data =
        engine_data_ ? webkit_website_data_manager_new("base-data-directory", engine_data_->path().c_str(),
                                                       "base-cache-directory", engine_data_->path().c_str(), nullptr)
                     : webkit_website_data_manager_new_ephemeral();
    web_context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    if (!web_context_) return fail("unable to create the web context");
    engine_settings_ = engine_settings_for_this_machine();
    apply_engine_settings(web_context_, engine_settings_);
    // The web process renders text that monitored hosts can influence: it runs in bubblewrap's namespaces, with
    // no view of the user's files. Set before the first web view, which starts the first web process.
    webkit_web_context_set_sandbox_enabled(web_context_, TRUE);
    // Not registered as local (that breaks the crossorigin module script) and no security-manager changes:
    // WebKit sends "Origin: quellwatch://localhost" on the page's requests to the monitoring service.
    webkit_web_context_register_uri_scheme(web_context_, kScheme, &GtkApp::on_scheme_request, this, nullptr);
    handle_downloads(web_context_, kOrigin);
    return {};
  }

  // --- Application
  Result<int, RunError> run() override {
    g_idle_add_full(G_PRIORITY_HIGH, &GtkApp::on_ready, this, nullptr);
    // Ended by the session or by Ctrl+C: leave the loop as a closed window does, so the engine folder goes too.
    // GLib turns the signals into loop events, where ending is safe.
    const guint on_term = g_unix_signal_add(SIGTERM, &GtkApp::on_end_signal<SIGTERM>, this);
    const guint on_int = g_unix_signal_add(SIGINT, &GtkApp::on_end_signal<SIGINT>, this);
    const guint on_hup = g_unix_signal_add(SIGHUP, &GtkApp::on_end_signal<SIGHUP>, this);
    gtk_main();
    for (guint source : {on_term, on_int, on_hup}) g_source_remove(source);
    // The process ends without destructors: the engine goes first, then its folder.
    g_clear_object(&web_context_);
    if (engine_data_) engine_data_->remove_after_engine(std::chrono::seconds(2));
    if (error_) return fail_with(*error_);
    return exit_code_;
  }

  // --- AppHandle
  const ApplicationContext& context() const override { return context_; }
  std::vector<std::string> window_labels() const override {
    std::vector<std::string> labels;
    for (const Window& w : windows_) labels.push_back(w.label);
    return labels;
  }

 private:
  struct Window {
    std::string label;
    GtkWidget* window;
    WebKitWebView* view;
  };

  // The loop's first ready event: windows first, then the hook.
  static gboolean on_ready(gpointer data) {
    auto* self = static_cast<GtkApp*>(data);
    for (const WindowConfig& config : self->context_.manifest.windows) {
      if (!config.create) continue;
      if (Status s = self->create_window(config); !s) {
        self->end_with_error(RunError::Kind::Setup, s);
        return G_SOURCE_REMOVE;
      }
    }
    if (Status s = self->hook_(*self); !s) self->end_with_error(RunError::Kind::Setup, s);
    return G_SOURCE_REMOVE;
  }

  void end_with_error(RunError::Kind kind, const Status& status) { end_with_error(kind, status.error().message); }
  // Leaves the loop with an error; the windows stay until the process ends (destroying a web view from inside one of
  // its own signals would crash the engine).
  void end_with_error(RunError::Kind kind, std::string message) {
    if (!error_) error_ = RunError{kind, std::move(message)};
    gtk_main_quit();
  }

  Status create_window(const WindowConfig& config) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!window) return fail("unable to create window \"" + config.label + "\"");
    GtkWindow* w = GTK_WINDOW(window);
    // The manifest's title for the whole run: nothing copies the page's title into it.
    gtk_window_set_title(w, config.title.c_str());
    gtk_window_set_default_size(w, static_cast<int>(config.width), static_cast<int>(config.height));
    if (config.x && config.y) gtk_window_move(w, static_cast<int>(*config.x), static_cast<int>(*config.y));
    if (config.center) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(w, config.resizable);
    gtk_window_set_decorated(w, config.decorations);
    gtk_window_set_deletable(w, config.closable);
    gtk_window_set_skip_taskbar_hint(w, config.skip_taskbar);
    gtk_window_set_keep_above(w, config.always_on_top);
    gtk_window_set_keep_below(w, config.always_on_bottom);
    if (config.visible_on_all_workspaces) gtk_window_stick(w);
    if (config.maximized) gtk_window_maximize(w);
    if (config.fullscreen) gtk_window_fullscreen(w);
    gtk_window_set_accept_focus(w, true);

    const WindowIcon& icon = context_.default_window_icon;
    // gdk_pixbuf_new_from_data does not copy: the icon's bytes are static.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                                 icon.width * 4, nullptr, nullptr);
    if (pixbuf) {
      gtk_window_set_icon(w, pixbuf);
      g_object_unref(pixbuf);
    }

    GtkWidget* view_widget = webkit_web_view_new_with_context(web_context_);
    if (!view_widget) {
      gtk_widget_destroy(window);
      return fail("unable to create the web view of window \"" + config.label + "\"");
    }
    auto* view = WEBKIT_WEB_VIEW(view_widget);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    apply_engine_settings(settings, engine_settings_);
    webkit_settings_set_enable_javascript(settings, config.javascript_enabled);
    if (config.devtools) webkit_settings_set_enable_developer_extras(settings, *config.devtools);
    if (config.user_agent) webkit_settings_set_user_agent(settings, config.user_agent->c_str());

    g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkApp::on_decide_policy), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(&GtkApp::on_web_process_terminated), this);
    g_signal_connect(window, "destroy", G_CALLBACK(&GtkApp::on_window_destroyed), this);

    add_page_keys(window, view);
    connect_page_bridge(window, view, kOrigin);
    gtk_container_add(GTK_CONTAINER(window), view_widget);
    windows_.push_back(Window{config.label, window, view});
    webkit_web_view_load_uri(view, origin_url(config.url).c_str());
    if (config.visible) {
      gtk_widget_show_all(window);
      if (config.focus) gtk_window_present(w);
    }
    return {};
  }

  // The custom scheme: every request of the web view on the application origin.
  // Only the application origin's own host is answered: quellwatch://otherhost/ is another origin.
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkApp*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (uri == nullptr || !is_on_origin(uri, kOrigin)) return refuse(request, "not the application origin");
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto answer = self->context_.assets.answer(path ? path : "");
    if (!answer) return refuse(request, answer.error().message);
    auto* body = new std::string(std::move(answer->body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(), delete_string, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    // Always a content type: a module script served as text/plain or octet-stream is refused.
    webkit_uri_scheme_response_set_content_type(response, answer->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", answer->content_type.c_str());
    for (const HttpHeader& header : answer->headers)
      soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  static void refuse(WebKitURISchemeRequest* request, const std::string& why) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }

  // Navigation stays home: the view goes only to the application origin (and the page's own blob: files); a link
  // elsewhere, a dropped file (WebKit would open its file:// address in place of the interface) or a script's
  // location change is ignored, and no second window opens.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri != nullptr && may_navigate_to(uri, kOrigin)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // The web process crashed or was killed: reload once; a second end within a minute ends the application.
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* self = static_cast<GtkApp*>(data);
    if (self->web_process_watch_.ended(WebProcessWatch::Clock::now()) == WebProcessWatch::Action::Reload) {
      webkit_web_view_reload(view);
      return;
    }
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                           : "was terminated";
    self->end_with_error(RunError::Kind::WebProcess,
                         std::string("the web process ") + why + " again within a minute of a reload");
  }

  static void on_window_destroyed(GtkWidget* window, gpointer data) {
    auto* self = static_cast<GtkApp*>(data);
    std::erase_if(self->windows_, [&](const Window& w) { return w.window == window; });
    if (self->windows_.empty()) gtk_main_quit();
  }

  // The windows are destroyed as if closed, so their web views let go of the engine's processes before the folder
  // is removed; the status is the shell's usual one for a signal (128 + its number).
  template <int Signal>
  static gboolean on_end_signal(gpointer data) {
    auto* self = static_cast<GtkApp*>(data);
    if (self->ending_) return G_SOURCE_CONTINUE;
    self->ending_ = true;
    self->exit_code_ = 128 + Signal;
    std::vector<GtkWidget*> windows;
    for (const Window& w : self->windows_) windows.push_back(w.window);
    for (GtkWidget* window : windows) gtk_widget_destroy(window);
    if (self->windows_.empty()) gtk_main_quit();
    return G_SOURCE_CONTINUE;
  }

  ApplicationContext context_;
  SetupHook hook_;
  std::optional<EngineDataDir> engine_data_;  // outlives the context, which holds its path
  WebKitWebContext* web_context_ = nullptr;
  EngineSettings engine_settings_;
  std::vector<Window> windows_;
  std::optional<RunError> error_;
  WebProcessWatch web_process_watch_;
  int exit_code_ = 0;
  bool ending_ = false;  // a signal has asked the console to end
};

}  // namespace

Result<std::unique_ptr<Application>> build_application(ApplicationContext context, SetupHook hook, FatalHandler fatal) {
  // The window's class and the program name come from the manifest's identifier (the desktop entry's
  // StartupWMClass and the Wayland application id). Set before GTK starts; no command-line arguments reach GTK.
  g_set_prgname(context.manifest.identifier.c_str());
  g_set_application_name(context.manifest.product_name.c_str());
  // Before GTK and the engine log anything: their fatal messages end through our fatal path, not a trap.
  if (fatal) install_fatal_log_writer(fatal);
  if (!gtk_init_check(nullptr, nullptr))
    return fail("no display: GTK could not open a display (no X11 or Wayland display available)");
  gdk_set_program_class(context.manifest.identifier.c_str());

  GdkDisplay* display = gdk_display_get_default();
  if (fatal && display && GDK_IS_X11_DISPLAY(display)) {
    // GDK's own handler ends the process with status 1 when the display goes away.
    g_fatal = fatal;
    XSetIOErrorHandler(&on_x_io_error);
  }

  auto app = std::make_unique<GtkApp>(std::move(context), std::move(hook));
  if (Status s = app->init(); !s) return fail(s.error().message);
  return std::unique_ptr<Application>(std::move(app));
}

}  // namespace qw::shell::gtk
