// WebView2Loader.dll, shipped beside the executable: it finds the installed WebView2 Runtime and creates its
// environment. Loaded at run time (mingw cannot link Microsoft's static loader) and only from the executable's own
// folder, never from the search path.
#pragma once

#include <windows.h>

#include <string>

#include "WebView2.h"
#include "qw/result.h"

namespace qw::shell::webview2 {

inline constexpr wchar_t kLoaderDll[] = L"WebView2Loader.dll";

class Loader {
 public:
  static Result<Loader> load();

  // The installed runtime's version; empty when no runtime is installed.
  std::wstring runtime_version() const;

  HRESULT create_environment(PCWSTR user_data_folder,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const;

 private:
  using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  using GetVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

  CreateEnvironment create_ = nullptr;
  GetVersion version_ = nullptr;
};

}  // namespace qw::shell::webview2
