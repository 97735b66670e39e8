// The task dialog shown when no WebView2 Runtime is installed (a dialog of the common controls v6, which the
// executable's manifest requests). The texts are here so that tests read the same ones back from the window.
#pragma once

namespace qw::shell::webview2 {

inline constexpr wchar_t kMissingRuntimeTitle[] = L"Quellwatch Desktop";
inline constexpr wchar_t kMissingRuntimeInstruction[] = L"The Microsoft Edge WebView2 Runtime was not found.";
inline constexpr wchar_t kMissingRuntimeDownloadUrl[] = L"https://developer.microsoft.com/microsoft-edge/webview2/";
inline constexpr wchar_t kMissingRuntimeContent[] =
    L"It can be installed or downloaded from Microsoft: "
    L"<a href=\"https://developer.microsoft.com/microsoft-edge/webview2/\">WebView2 Runtime download page</a>.\n\n"
    L"It may be installed for another user account, but it is not installed for this one.";

// Shows the dialog and returns once the user has dismissed it. A press on the link opens the download page in the
// default browser; no other address is ever opened.
void show_missing_runtime_dialog();

}  // namespace qw::shell::webview2
