// Process entry: wires the platform's backend to the start-up sequence. The arguments are ignored; DesktopHost::run
// never returns.
#include "host/desktop_host.h"
#ifdef _WIN32
#include "shell/webview2/webview2_shell.h"
#define QW_PLATFORM_BACKEND qw::shell::webview2::build_application
#else
#include "shell/gtk/gtk_shell.h"
#define QW_PLATFORM_BACKEND qw::shell::gtk::build_application
#endif

int main(int, char**) { qw::DesktopHost::run(&QW_PLATFORM_BACKEND); }
