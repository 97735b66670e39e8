// The manifest's values, as written. Parsed into the context by build_context().
#include "core/manifest.h"
#include "qw/shared_constants.h"

namespace qw {

ManifestSource built_in_manifest_source() {
  ManifestSource m;
  m.product_name = "Quellwatch Desktop";
  m.version = "0.1.0";
  m.identifier = "com.quellwatch.desktop";

  WindowConfig main;  // the shell's defaults; only the title differs
  main.label = "main";
  main.create = true;
  main.url = "index.html";
  main.title = "Quellwatch Desktop";
  main.width = 800;
  main.height = 600;
  m.windows.push_back(main);

  // The console renders text that monitored hosts can influence: scripts, styles and connections stay with the
  // application origin and the monitoring service. The bundle's hash sources are added per page.
  m.csp = std::string(kContentSecurityPolicy);
  m.dev_url = "http://127.0.0.1:5173/";
  m.frontend_dist = "../dist";
  m.bundle_icons = {"icons/icon.ico", "icons/32x32.png", "icons/128x128.png", "icons/256x256.png"};

  m.package.name = "Quellwatch Desktop";
  m.package.version = "0.1.0";
  m.package.authors = "you";
  m.package.description = "A desktop application.";
  m.package.package_name = "app";

  m.capabilities.push_back(CapabilitySource{
      "default",
      {"main"},
      {"core:path:default", "core:event:default", "core:window:default", "core:webview:default", "core:app:default",
       "core:image:default", "core:resources:default", "core:menu:default", "core:tray:default"},
  });
  return m;
}

}  // namespace qw
