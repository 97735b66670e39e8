// The Linux backend of the shell: GTK 3 + WebKitGTK 4.1.
#pragma once

#include <string_view>

#include "shell/shell.h"

namespace qw::shell::gtk {

// The backend's PlatformFactory.
Result<std::unique_ptr<Application>> build_application(ApplicationContext context, SetupHook hook, FatalHandler fatal);

// The application origin: a custom URI scheme served from the asset provider (WebKitGTK cannot intercept http).
inline constexpr char kScheme[] = "quellwatch";
inline constexpr char kOriginHost[] = "localhost";
inline constexpr std::string_view kOrigin = "quellwatch://localhost";  // one of the shared application origins

}  // namespace qw::shell::gtk
