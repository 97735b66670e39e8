/*
 * Lets a view's downloads through only when the page on the application origin made them, asks the
 * user where to save each one in a modal file chooser, and reports the result back to that page as
 * a script event. handle_downloads stores the origin and listens for new downloads. Each accepted
 * download then goes through decide-destination, the dialog's response, and finally failed and/or
 * finished. The origin and the folder of the last saved file are shared by all these handlers, and
 * open_download_folder reads the latter.
 */
#include "shell/gtk/save_dialog.h"

#include <gtk/gtk.h>

#include <string>

#include "shell/download_name.h"
#include "shell/origin_rules.h"
#include "shell/page_messages.h"

namespace qw::shell::gtk {
namespace {

// Set by handle_downloads; it is a view, so the text it points at must stay alive while downloads
// run.
std::string_view g_origin;  // the application origin, a constant
// Written only after a save finishes; while it is empty, open_download_folder returns false.
std::string g_last_folder;  // where the last offered download was saved

// Tells the page that offered the download how it ended, if the view is still on the application origin.
void tell_page(WebKitDownload* download, const DownloadOutcome& outcome) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
  // Outcomes name the user's files and folders, so a view that has moved off the origin is told
  // nothing.
  if (!page || !is_on_origin(page, g_origin)) return;
  const std::string script = host_event_script(download_outcome_json(outcome));
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// Data key on the download marking that failed has already reported it, so the finished signal
// that follows does not also report a save.
constexpr const char* kReported = "quellwatch-reported";

// A cancel (the dialog's or the engine's) and an error both come here; "finished" follows either way.
void on_download_failed(WebKitDownload* download, GError* error, gpointer) {
  g_object_set_data(G_OBJECT(download), kReported, GINT_TO_POINTER(1));
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
    tell_page(download, {DownloadOutcome::State::Cancelled, {}, {}, {}});
  } else {
    tell_page(download, {DownloadOutcome::State::Failed, {}, {}, error ? error->message : "unknown error"});
  }
}

void on_download_finished(WebKitDownload* download, gpointer) {
  if (g_object_get_data(G_OBJECT(download), kReported)) return;
  const char* destination = webkit_download_get_destination(download);
  // A finished download without a destination is reported as failed rather than saved.
  if (!destination) return tell_page(download, {DownloadOutcome::State::Failed, {}, {}, "no destination"});
  gchar* name = g_path_get_basename(destination);
  gchar* folder = g_path_get_dirname(destination);
  g_last_folder = folder;
  tell_page(download, {DownloadOutcome::State::Saved, name, folder, {}});
  g_free(name);
  g_free(folder);
}

// The user's Downloads folder, or home where there is none: never the program's working directory.
const char* starting_folder() {
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  // A missing Downloads entry, or one that is not a directory, falls back to the home folder.
  return downloads && g_file_test(downloads, G_FILE_TEST_IS_DIR) ? downloads : g_get_home_dir();
}

void on_dialog_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* download = WEBKIT_DOWNLOAD(data);
  // Any answer but Save, including closing the dialog, leaves path null and cancels the download.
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
  // Drops the reference taken when the response handler was connected, once the download has its
  // answer.
  g_object_unref(download);
}

// TRUE claims the decision, so no other handler picks a destination while the dialog is open.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  GtkWidget* top = view ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
  // Parented to the view's window only when its toplevel really is a window; otherwise the dialog
  // has no parent.
  GtkWidget* dialog = gtk_file_chooser_dialog_new("Save File", GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr,
                                                  GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel", GTK_RESPONSE_CANCEL, "_Save",
                                                  GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_current_folder(chooser, starting_folder());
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
  // A download with no address, a view with no address, or any download the origin rules refuse is
  // cancelled before handlers are attached, so the page never hears of it.
  if (!uri || !page || !may_offer_download(uri, page, g_origin)) {
    webkit_download_cancel(download);
    return;
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), nullptr);
}

}  // namespace

void handle_downloads(WebKitWebContext* context, std::string_view origin) {
  g_origin = origin;
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

bool open_download_folder() {
  if (g_last_folder.empty()) return false;
  gchar* uri = g_filename_to_uri(g_last_folder.c_str(), nullptr, nullptr);
  GError* error = nullptr;
  // A null URI short-circuits to false without launching anything.
  const bool opened = uri && g_app_info_launch_default_for_uri(uri, nullptr, &error);
  if (error) {
    g_warning("could not open the download folder: %s", error->message);
    g_error_free(error);
  }
  g_free(uri);
  return opened;
}

}  // namespace qw::shell::gtk
