// The Windows backend of the shell: Win32 + WebView2 (mingw-w64).
#pragma once

#include "shell/shell.h"

namespace qw::shell::webview2 {

// The backend's PlatformFactory.
Result<std::unique_ptr<Application>> build_application(ApplicationContext context, SetupHook hook, FatalHandler fatal);

}  // namespace qw::shell::webview2
