#include "shell/gtk/save_dialog.h"

#include <gtk/gtk.h>

#include "shell/download_name.h"
#include "shell/origin_rules.h"

namespace qw::shell::gtk {
namespace {

std::string_view g_origin;  // the application origin, a constant

void on_dialog_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* download = WEBKIT_DOWNLOAD(data);
  gchar* path = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)) : nullptr;
  if (path) {
    // The dialog has already asked before replacing an existing file.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, path);
    g_free(path);
  } else {
    webkit_download_cancel(download);
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
  g_object_unref(download);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  GtkWidget* top = view ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
  GtkWidget* dialog = gtk_file_chooser_dialog_new("Save File", GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr,
                                                  GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel", GTK_RESPONSE_CANCEL, "_Save",
                                                  GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_current_name(chooser, bare_file_name(suggested ? suggested : "").c_str());
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  // Answered later: the download waits until a destination is set or it is cancelled.
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), g_object_ref(download));
  gtk_widget_show(dialog);
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  WebKitWebView* view = webkit_download_get_web_view(download);
  const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
  if (!uri || !page || !may_offer_download(uri, page, g_origin)) {
    webkit_download_cancel(download);
    return;
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

}  // namespace

void handle_downloads(WebKitWebContext* context, std::string_view origin) {
  g_origin = origin;
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace qw::shell::gtk
