#include "shell/webview2/missing_runtime_dialog.h"

#include <windows.h>
// after windows.h, which they build on
#include <commctrl.h>
#include <shellapi.h>

#include <cwchar>

namespace qw::shell::webview2 {
namespace {

HRESULT CALLBACK on_dialog_event(HWND, UINT notification, WPARAM, LPARAM lparam, LONG_PTR) {
  // The link's address comes back from the dialog: only our own one is opened.
  if (notification == TDN_HYPERLINK_CLICKED &&
      std::wcscmp(reinterpret_cast<const wchar_t*>(lparam), kMissingRuntimeDownloadUrl) == 0)
    ShellExecuteW(nullptr, L"open", kMissingRuntimeDownloadUrl, nullptr, nullptr, SW_SHOWNORMAL);
  return S_OK;
}

}  // namespace

void show_missing_runtime_dialog() {
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = kMissingRuntimeTitle;
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszMainInstruction = kMissingRuntimeInstruction;
  config.pszContent = kMissingRuntimeContent;
  config.pfCallback = on_dialog_event;
  int button = 0;
  TaskDialogIndirect(&config, &button, nullptr, nullptr);
}

}  // namespace qw::shell::webview2
