// Test-only executable: the real start-up (DesktopHost's thread, messages and exit status) from a manifest with one
// value that does not parse. The product's executable has no such switch.
//   qw-test-broken-manifest [version|dev-url|window-pattern]
#include <cstring>

#include "host/desktop_host.h"
#include "shell/gtk/gtk_shell.h"

namespace {

const char* g_which = "version";

qw::ManifestSource broken_manifest() {
  qw::ManifestSource source = qw::built_in_manifest_source();
  if (std::strcmp(g_which, "dev-url") == 0) {
    source.dev_url = "http//127.0.0.1:5173/";
  } else if (std::strcmp(g_which, "window-pattern") == 0) {
    source.capabilities[0].windows[0] = "[main";
  } else {
    source.version = "0.1";
  }
  return source;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_which = argv[1];
  qw::detail::run_with(&qw::shell::gtk::build_application, &broken_manifest,
                       [](qw::shell::AppHandle&) { return qw::Status{}; });
}
