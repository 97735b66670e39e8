// Process entry: wires the Linux backend to the start-up sequence. The arguments are ignored; DesktopHost::run never
// returns.
#include "lib/desktop_host.h"
#include "shell/gtk/gtk_shell.h"

int main(int, char**) { qw::DesktopHost::run(&qw::shell::gtk::build_application); }
