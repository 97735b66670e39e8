#include "shell/webview2/downloads.h"

// after windows.h, which it builds on
#include <shobjidl.h>

#include <optional>
#include <string>
#include <utility>

#include "shell/download_name.h"
#include "shell/origin_rules.h"
#include "shell/webview2/app_origin.h"
#include "shell/webview2/com_handler.h"
#include "shell/webview2/wide_text.h"

namespace qw::shell::webview2 {

// A download held back by its deferral until its dialog has been answered; cancelled if it never is.
struct Downloads::Waiting {
  Waiting(ICoreWebView2DownloadStartingEventArgs* args, ICoreWebView2Deferral* deferral, HWND owner, std::wstring name)
      : args(args), deferral(deferral), owner(owner), name(std::move(name)) {
    args->AddRef();
  }
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;
  ~Waiting() {
    if (!answered) args->put_Cancel(TRUE);
    deferral->Complete();
    deferral->Release();
    args->Release();
  }

  ICoreWebView2DownloadStartingEventArgs* args;
  ICoreWebView2Deferral* deferral;
  HWND owner;
  std::wstring name;
  bool answered = false;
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

bool ends_with_csv(const std::wstring& name) {
  return name.size() > 4 && _wcsicmp(name.c_str() + name.size() - 4, L".csv") == 0;
}

// The file the user chose in the save dialog; nothing when it was cancelled or could not be shown.
std::optional<std::wstring> ask_path(HWND owner, const std::wstring& name) {
  IFileSaveDialog* dialog = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                              reinterpret_cast<void**>(&dialog))))
    return std::nullopt;
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR);
  if (ends_with_csv(name)) {
    const COMDLG_FILTERSPEC types[] = {{L"CSV", L"*.csv"}, {L"All files", L"*.*"}};
    dialog->SetFileTypes(2, types);
    dialog->SetDefaultExtension(L"csv");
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
  ICoreWebView2Deferral* deferral = nullptr;
  if (FAILED(args->GetDeferral(&deferral)) || !deferral) return args->put_Cancel(TRUE);
  LPWSTR suggested = nullptr;
  const std::string path = SUCCEEDED(args->get_ResultFilePath(&suggested)) ? take_string(suggested) : "";
  waiting_.push_back(std::make_unique<Waiting>(args, deferral, owner, widen(bare_file_name(path))));
  // Without the message the download would wait for ever: cancel it at once instead.
  if (!PostMessageW(owner, kSaveDialogMessage, 0, 0)) waiting_.pop_back();
  return S_OK;
}

void Downloads::run_save_dialog() {
  if (waiting_.empty()) return;
  // Out of the queue first: another download may start while this dialog is open.
  const std::unique_ptr<Waiting> download = std::move(waiting_.front());
  waiting_.pop_front();
  const std::optional<std::wstring> path = ask_path(download->owner, download->name);
  if (path) {
    // The dialog has already asked before replacing an existing file.
    download->args->put_ResultFilePath(path->c_str());
    download->args->put_Handled(TRUE);
    download->answered = true;
  }
}

}  // namespace qw::shell::webview2
