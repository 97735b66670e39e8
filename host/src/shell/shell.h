// The web-view application shell, as the host relies on it: platform-free interface. Each platform's backend lives
// in its own folder (shell/gtk/, shell/webview2/) and offers one PlatformFactory; main.cpp hands it to DesktopHost.
// Everything here reports failures as values: DesktopHost::run alone turns them into messages and exit statuses.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "qw/result.h"

namespace qw::shell {

// The running application, as the set-up hook sees it.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  virtual const ApplicationContext& context() const = 0;
  virtual std::vector<std::string> window_labels() const = 0;
};

// Runs once, on the main thread, after the manifest's windows exist.
using SetupHook = std::function<Status(AppHandle&)>;

// An error that ended the event loop.
struct RunError {
  enum class Kind {
    Setup,       // a window, its web view or the set-up hook failed ("Failed to setup app: ")
    WebProcess,  // the web process ended again within a minute of a reload
  };
  Kind kind;
  std::string message;
};

// Called when the process cannot go on and the event loop cannot be left in order (the display connection is
// gone). It must end the process; the backend aborts if it returns.
using FatalHandler = void (*)(std::string_view message);

class Application {
 public:
  virtual ~Application() = default;
  // Shell steps 3 and 4: at the loop's first ready event create every window whose `create` is true, each with its
  // web view at its start page on the application origin, then call the set-up hook; dispatch events until the
  // last window closes. Gives the loop's exit code (0 after a normal close) or the error that ended it.
  virtual Result<int, RunError> run() = 0;
};

// A backend's entry point (shell step 2 on that platform): builds the application from the context. `fatal` may be
// null.
using PlatformFactory = Result<std::unique_ptr<Application>> (*)(ApplicationContext context, SetupHook hook,
                                                                 FatalHandler fatal);

// Shell step 1: an application builder with the shell's defaults, over one backend.
class Builder {
 public:
  explicit Builder(PlatformFactory platform);
  // Replaces the builder's own hook (which does nothing and reports success).
  Builder& setup(SetupHook hook);
  Builder& on_fatal(FatalHandler handler);
  // Shell step 2: event loop, window manager, the handler serving the application origin from the context's asset
  // provider, and the permission tables. Shows nothing on failure.
  Result<std::unique_ptr<Application>> build(ApplicationContext context) &&;

 private:
  PlatformFactory platform_;
  SetupHook hook_;
  FatalHandler fatal_ = nullptr;
};

}  // namespace qw::shell
