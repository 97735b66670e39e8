// The Linux backend of the shell: GTK 3 + WebKitGTK 4.1.
#pragma once

namespace qw::shell::gtk {

// The application origin: a custom URI scheme served from the asset provider (WebKitGTK cannot intercept http).
inline constexpr char kScheme[] = "quellwatch";
inline constexpr char kOriginHost[] = "localhost";

}  // namespace qw::shell::gtk
