// The engine's floor for the start-up benchmark: a bare GTK window with a WebKit view showing a page from disk.
//   bare_webview file:///path/to/index.html
//
// With BARE_ENGINE set (bench study only), one or more engine settings are changed from WebKitGTK's defaults, so
// each can be measured alone against the same floor. Comma-separated, any of:
//   viewer        cache model document-viewer (no page cache, smallest memory cache)
//   browser       cache model web-browser
//   hw-never      hardware-acceleration policy never (CPU rendering)
//   hw-always     hardware-acceleration policy always
//   ephemeral     ephemeral website data manager (no disk cache, nothing under $HOME)
//   pressure=MB   memory-pressure settings of web and network processes: limit MB, default thresholds
//   no-media      media, media source, WebAudio, WebGL and media stream off
//   no-prefetch   DNS prefetching off
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

typedef struct {
  gboolean viewer, browser, hw_never, hw_always, ephemeral, no_media, no_prefetch;
  guint pressure_mb;
} Study;

static Study read_study(void) {
  Study s = {0};
  const char* wanted = g_getenv("BARE_ENGINE");
  if (!wanted) return s;
  gchar** tokens = g_strsplit(wanted, ",", -1);
  for (gchar** t = tokens; *t; ++t) {
    if (!strcmp(*t, "viewer"))
      s.viewer = TRUE;
    else if (!strcmp(*t, "browser"))
      s.browser = TRUE;
    else if (!strcmp(*t, "hw-never"))
      s.hw_never = TRUE;
    else if (!strcmp(*t, "hw-always"))
      s.hw_always = TRUE;
    else if (!strcmp(*t, "ephemeral"))
      s.ephemeral = TRUE;
    else if (!strcmp(*t, "no-media"))
      s.no_media = TRUE;
    else if (!strcmp(*t, "no-prefetch"))
      s.no_prefetch = TRUE;
    else if (!strncmp(*t, "pressure=", 9))
      s.pressure_mb = (guint)atoi(*t + 9);
    else if (**t) {
      g_printerr("bare_webview: unknown BARE_ENGINE setting '%s'\n", *t);
      exit(2);
    }
  }
  g_strfreev(tokens);
  return s;
}

int main(int argc, char** argv) {
  const Study study = read_study();
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Quellwatch Desktop");
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);

  // A context of its own only where a setting needs one at construction; otherwise the default context, as a
  // plain program would have it.
  WebKitWebContext* context = webkit_web_context_get_default();
  if (study.ephemeral || study.pressure_mb) {
    WebKitMemoryPressureSettings* pressure = NULL;
    if (study.pressure_mb) {
      pressure = webkit_memory_pressure_settings_new();
      webkit_memory_pressure_settings_set_memory_limit(pressure, study.pressure_mb);
      webkit_website_data_manager_set_memory_pressure_settings(pressure);
    }
    WebKitWebsiteDataManager* data = study.ephemeral ? webkit_website_data_manager_new_ephemeral() : NULL;
    context =
        data ? WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                               "memory-pressure-settings", pressure, NULL))
             : WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, NULL));
    if (data) g_object_unref(data);
    if (pressure) webkit_memory_pressure_settings_free(pressure);
  }
  if (study.viewer) webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  if (study.browser) webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_WEB_BROWSER);
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // A file page may load its module script from beside it (each file is its own origin otherwise).
  webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
  if (study.hw_never)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (study.hw_always)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  if (study.no_media) {
    webkit_settings_set_enable_media(settings, FALSE);
    webkit_settings_set_enable_mediasource(settings, FALSE);
    webkit_settings_set_enable_webaudio(settings, FALSE);
    webkit_settings_set_enable_webgl(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, FALSE);
  }
  if (study.no_prefetch) webkit_settings_set_enable_dns_prefetching(settings, FALSE);

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(view, argc > 1 ? argv[1] : "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
