/*
 * Loads the WebView2 loader library from the program's own folder and keeps two of its entry
 * points, through which the runtime's version is read and its environment created; a Loader comes
 * back only when both were found.
 */
#include "shell/webview2/loader.h"

namespace qw::shell::webview2 {
namespace {

// FARPROC to the function's real type (through void*: the two function types are unrelated).
template <class F>
F function_from(HMODULE dll, const char* name) {
  // GetProcAddress yields null for an absent export, which load then rejects.
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}

}  // namespace

Result<Loader> Loader::load() {
  HMODULE dll = LoadLibraryExW(kLoaderDll, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
  if (!dll) return fail("WebView2Loader.dll could not be loaded from the program's folder");
  Loader loader;
  loader.create_ = function_from<CreateEnvironment>(dll, "CreateCoreWebView2EnvironmentWithOptions");
  loader.version_ = function_from<GetVersion>(dll, "GetAvailableCoreWebView2BrowserVersionString");
  if (!loader.create_ || !loader.version_) return fail("WebView2Loader.dll lacks the functions of the WebView2 loader");
  return loader;
}

std::wstring Loader::runtime_version() const {
  LPWSTR version = nullptr;
  // A failed call or a null string both mean no runtime; otherwise the text is copied before its
  // memory is freed.
  if (FAILED(version_(nullptr, &version)) || version == nullptr) return {};
  std::wstring text(version);
  CoTaskMemFree(version);
  return text;
}

HRESULT Loader::create_environment(PCWSTR user_data_folder,
                                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const {
  // No browser folder and no options: the installed runtime with its defaults.
  return create_(nullptr, user_data_folder, nullptr, handler);
}

}  // namespace qw::shell::webview2
