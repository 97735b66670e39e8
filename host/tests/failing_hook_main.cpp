// Test-only executable: the real start-up with a set-up hook that fails, for the "Failed to setup app: " path.
#include "host/desktop_host.h"
#include "shell/gtk/gtk_shell.h"

int main() {
  qw::detail::run_with(&qw::shell::gtk::build_application, &qw::built_in_manifest_source,
                       [](qw::shell::AppHandle& app) -> qw::Status {
                         if (app.window_labels() != std::vector<std::string>{"main"})
                           return qw::fail("the hook ran before the window");
                         return qw::fail("the test hook refuses");
                       });
}
