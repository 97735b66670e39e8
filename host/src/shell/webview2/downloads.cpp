#include "shell/webview2/downloads.h"

// after windows.h, which they build on
#include <knownfolders.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <optional>
#include <string>
#include <utility>

#include "shell/download_name.h"
#include "shell/host_bridge.h"
#include "shell/origin_rules.h"
#include "shell/webview2/app_origin.h"
#include "shell/webview2/com_handler.h"
#include "shell/webview2/wide_text.h"

namespace qw::shell::webview2 {

// A download held back by its deferral until its dialog has been answered; cancelled if it never is.
struct Downloads::Waiting {
  Waiting(ICoreWebView2* view, ICoreWebView2DownloadStartingEventArgs* args, ICoreWebView2Deferral* deferral,
          HWND owner, std::wstring name)
      : view(view), args(args), deferral(deferral), owner(owner), name(std::move(name)) {
    view->AddRef();
    args->AddRef();
  }
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;
  ~Waiting() {
    if (!answered) args->put_Cancel(TRUE);
    deferral->Complete();
    deferral->Release();
    args->Release();
    view->Release();
  }

  ICoreWebView2* view;
  ICoreWebView2DownloadStartingEventArgs* args;
  ICoreWebView2Deferral* deferral;
  HWND owner;
  std::wstring name;
  bool answered = false;
};

// A download on its way to the chosen file, until the runtime says it has completed or was interrupted.
struct Downloads::Running {
  Running(ICoreWebView2* view, ICoreWebView2DownloadOperation* operation) : view(view), operation(operation) {
    view->AddRef();
    operation->AddRef();
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  ~Running() {
    operation->remove_StateChanged(token);
    operation->Release();
    view->Release();
  }

  ICoreWebView2* view;
  ICoreWebView2DownloadOperation* operation;
  EventRegistrationToken token{};
  bool finished = false;
};

namespace {

std::string download_url(ICoreWebView2DownloadStartingEventArgs* args) {
  ICoreWebView2DownloadOperation* operation = nullptr;
  if (FAILED(args->get_DownloadOperation(&operation)) || !operation) return {};
  LPWSTR uri = nullptr;
  const HRESULT got = operation->get_Uri(&uri);
  operation->Release();
  return SUCCEEDED(got) ? take_string(uri) : std::string();
}

std::string page_address(ICoreWebView2* view) {
  LPWSTR source = nullptr;
  return SUCCEEDED(view->get_Source(&source)) ? take_string(source) : std::string();
}

// Tells the page of `view` how its download ended, as a web message (window.chrome.webview's "message" event), and
// only while the view shows the application origin: the outcome names a file and folder of the user's.
void tell_page(ICoreWebView2* view, const DownloadOutcome& outcome) {
  if (!is_on_origin(page_address(view), kAppOrigin)) return;
  view->PostWebMessageAsJson(widen(download_outcome_json(outcome)).c_str());
}

std::string interrupt_text(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
  switch (reason) {
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_ACCESS_DENIED:
      return "the folder cannot be written to";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE:
      return "the disk is full";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NAME_TOO_LONG:
      return "the file name is too long";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_LARGE:
      return "the file is too large for the disk";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_BLOCKED_BY_POLICY:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_SECURITY_CHECK_FAILED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_MALICIOUS:
      return "the system refused the file";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_SHUTDOWN:
      return "the console was closing";
    default:
      return "the file could not be written (reason " + std::to_string(static_cast<int>(reason)) + ")";
  }
}

// The user's Downloads folder, as the shell knows it (it may have been moved); nothing when it cannot be reached.
IShellItem* downloads_folder() {
  PWSTR path = nullptr;
  IShellItem* item = nullptr;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_DEFAULT, nullptr, &path)) && path)
    SHCreateItemFromParsingName(path, nullptr, IID_IShellItem, reinterpret_cast<void**>(&item));
  CoTaskMemFree(path);
  return item;
}

// The file the user chose in the save dialog; nothing when it was cancelled or could not be shown.
std::optional<std::wstring> ask_path(HWND owner, const std::wstring& name) {
  IFileSaveDialog* dialog = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                              reinterpret_cast<void**>(&dialog))))
    return std::nullopt;
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  // Only CSV is offered (Downloads::on_starting): the file keeps that type whatever name is typed.
  dialog->SetOptions(options | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR | FOS_STRICTFILETYPES);
  const COMDLG_FILTERSPEC types[] = {{L"CSV (comma-separated values)", L"*.csv"}};
  dialog->SetFileTypes(1, types);
  dialog->SetDefaultExtension(L"csv");
  // Never the program's working directory: the user's Downloads folder the first time, then the folder the dialog
  // remembers from the user's last save.
  if (IShellItem* folder = downloads_folder()) {
    dialog->SetDefaultFolder(folder);
    folder->Release();
  }
  dialog->SetFileName(name.c_str());
  std::optional<std::wstring> path;
  IShellItem* item = nullptr;
  if (SUCCEEDED(dialog->Show(owner)) && SUCCEEDED(dialog->GetResult(&item)) && item) {
    LPWSTR chosen = nullptr;
    if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &chosen)) && chosen) {
      path = chosen;
      CoTaskMemFree(chosen);
    }
    item->Release();
  }
  dialog->Release();
  return path;
}

}  // namespace

Downloads::Downloads() = default;
Downloads::~Downloads() = default;

bool Downloads::handle(ICoreWebView2* view, HWND owner) {
  ICoreWebView2_4* view4 = nullptr;
  if (FAILED(view->QueryInterface(IID_ICoreWebView2_4, reinterpret_cast<void**>(&view4))) || !view4) return false;
  auto* starting =
      make_handler<ICoreWebView2DownloadStartingEventHandler, IID_ICoreWebView2DownloadStartingEventHandler,
                   ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs*>(
          [this, owner](ICoreWebView2* sender, ICoreWebView2DownloadStartingEventArgs* args) {
            return on_starting(sender, owner, args);
          });
  EventRegistrationToken token{};
  const HRESULT added = view4->add_DownloadStarting(starting, &token);
  starting->Release();
  view4->Release();
  return SUCCEEDED(added);
}

HRESULT Downloads::on_starting(ICoreWebView2* view, HWND owner, ICoreWebView2DownloadStartingEventArgs* args) {
  if (!may_offer_download(download_url(args), page_address(view), kAppOrigin)) return args->put_Cancel(TRUE);
  LPWSTR suggested = nullptr;
  const std::string name =
      bare_file_name(SUCCEEDED(args->get_ResultFilePath(&suggested)) ? take_string(suggested) : std::string());
  // The console's downloads are its CSV exports.
  if (!is_csv_name(name)) return args->put_Cancel(TRUE);
  ICoreWebView2Deferral* deferral = nullptr;
  if (FAILED(args->GetDeferral(&deferral)) || !deferral) return args->put_Cancel(TRUE);
  waiting_.push_back(std::make_unique<Waiting>(view, args, deferral, owner, widen(name)));
  // Without the message the download would wait for ever: cancel it at once instead.
  if (!PostMessageW(owner, kSaveDialogMessage, 0, 0)) waiting_.pop_back();
  return S_OK;
}

void Downloads::run_save_dialog() {
  std::erase_if(running_, [](const std::unique_ptr<Running>& r) { return r->finished; });
  if (waiting_.empty()) return;
  // Out of the queue first: another download may start while this dialog is open.
  std::unique_ptr<Waiting> download = std::move(waiting_.front());
  waiting_.pop_front();
  const std::optional<std::wstring> path = ask_path(download->owner, download->name);
  ICoreWebView2DownloadOperation* operation = nullptr;
  if (!path || FAILED(download->args->get_DownloadOperation(&operation)) || !operation) {
    ICoreWebView2* view = download->view;
    view->AddRef();
    download.reset();  // cancels it
    tell_page(view, {DownloadOutcome::State::Cancelled, {}, {}, {}});
    view->Release();
    return;
  }
  // Followed before it goes on, so that no change of state is missed.
  auto running = std::make_unique<Running>(download->view, operation);
  operation->Release();
  Running* followed = running.get();
  auto* changed = make_handler<ICoreWebView2StateChangedEventHandler, IID_ICoreWebView2StateChangedEventHandler,
                               ICoreWebView2DownloadOperation*, IUnknown*>(
      [this, followed](ICoreWebView2DownloadOperation*, IUnknown*) {
        on_state_changed(followed);
        return S_OK;
      });
  followed->operation->add_StateChanged(changed, &followed->token);
  changed->Release();
  running_.push_back(std::move(running));
  // The dialog has already asked before replacing an existing file.
  download->args->put_ResultFilePath(path->c_str());
  download->args->put_Handled(TRUE);
  download->answered = true;
}

void Downloads::on_state_changed(Running* running) {
  if (running->finished) return;
  COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  if (FAILED(running->operation->get_State(&state)) || state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return;
  DownloadOutcome outcome{DownloadOutcome::State::Failed, {}, {}, {}};
  if (state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED) {
    LPWSTR written = nullptr;
    std::wstring path;
    if (SUCCEEDED(running->operation->get_ResultFilePath(&written)) && written) path = written;
    CoTaskMemFree(written);
    const std::size_t slash = path.find_last_of(L"\\/");
    outcome.state = DownloadOutcome::State::Saved;
    outcome.file_name = narrow(slash == std::wstring::npos ? path.c_str() : path.c_str() + slash + 1);
    outcome.folder = slash == std::wstring::npos ? std::string() : narrow(path.substr(0, slash).c_str());
    last_saved_ = path;
  } else {
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
    running->operation->get_InterruptReason(&reason);
    if (reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED)
      outcome.state = DownloadOutcome::State::Cancelled;
    else
      outcome.reason = interrupt_text(reason);
  }
  tell_page(running->view, outcome);
  // Once; dropped at the next dialog, not here, inside its own handler.
  running->finished = true;
}

void Downloads::open_last_folder() const {
  if (last_saved_.empty()) return;
  PIDLIST_ABSOLUTE item = ILCreateFromPathW(last_saved_.c_str());
  if (!item) return;
  SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
  ILFree(item);
}

}  // namespace qw::shell::webview2
