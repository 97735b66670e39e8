// Process entry: the arguments are ignored; DesktopHost::run never returns.
#include "lib/desktop_host.h"

int main(int, char**) { qw::DesktopHost::run(); }
