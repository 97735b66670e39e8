// The web view's downloads, handled by the host as on Linux: only a CSV file the page itself made (its own blob: or a
// data: address), while the view is on the application origin, is offered, and only through the standard save
// dialog, owned by the view's window, starting in the user's Downloads folder (later in the folder of the last
// save), whose default name is the suggested one as a bare file name. Cancelling writes nothing; an existing file is
// replaced only after the dialog's own confirmation. Every other download is cancelled. The page learns how each
// offered download ended (saved, with its file name and folder; cancelled; failed) once, by a web message, and may
// ask for the folder of the last saved file to be opened.
#pragma once

#include <windows.h>

#include <deque>
#include <memory>
#include <string>

#include "WebView2.h"

namespace qw::shell::webview2 {

// Posted to the view's window for each offered download; its window procedure calls Downloads::run_save_dialog.
// WebView2 advises against modal UI inside its event handlers, so the dialog runs once the handler has returned.
// The message carries nothing: any process may post it, and a stray one finds no download waiting.
inline constexpr UINT kSaveDialogMessage = WM_APP + 1;

// The downloads of every view of the application, on its UI thread.
class Downloads {
 public:
  Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;
  ~Downloads();  // cancels the downloads still waiting for their dialog

  // Handles the downloads of `view`, whose window is `owner`. False when the runtime cannot hand them to the host
  // (no ICoreWebView2_4).
  bool handle(ICoreWebView2* view, HWND owner);

  // For kSaveDialogMessage: the save dialog of the oldest download waiting for one; the download then goes on to
  // the chosen file, or is cancelled.
  void run_save_dialog();

  // Opens the folder of the last file saved, with that file selected, in the desktop's file manager; nothing when
  // no download has been saved yet.
  void open_last_folder() const;

 private:
  struct Waiting;
  struct Running;
  HRESULT on_starting(ICoreWebView2* view, HWND owner, ICoreWebView2DownloadStartingEventArgs* args);
  void on_state_changed(Running* running);

  std::deque<std::unique_ptr<Waiting>> waiting_;
  std::deque<std::unique_ptr<Running>> running_;
  std::wstring last_saved_;
};

}  // namespace qw::shell::webview2
