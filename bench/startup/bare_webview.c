// The engine's floor for the start-up benchmark: a bare GTK window with a WebKit view showing a page from disk.
//   bare_webview file:///path/to/index.html
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Quellwatch Desktop");
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  // A file page may load its module script from beside it (each file is its own origin otherwise).
  webkit_settings_set_allow_file_access_from_file_urls(webkit_web_view_get_settings(view), TRUE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(view, argc > 1 ? argv[1] : "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
