// DesktopHost: the process's one start-up operation.
#pragma once

#include "core/context.h"
#include "core/manifest.h"
#include "qw/result.h"
#include "shell/shell.h"

namespace qw {

struct DesktopHost {
  // Builds the context on its own thread, hands it to the shell backend `platform` and runs it. Never returns: the
  // process ends inside, with 0 after the window closes or 101 on any fatal error.
  [[noreturn]] static void run(shell::PlatformFactory platform);
};

inline constexpr int kFatalExitStatus = 101;

// Seams for tests: the same start-up from another manifest or with another set-up hook. Not reachable from the
// command line or the environment; only test executables call them.
namespace detail {

using ManifestFactory = ManifestSource (*)();

[[noreturn]] void run_with(shell::PlatformFactory platform, ManifestFactory manifest, shell::SetupHook hook);

}  // namespace detail
}  // namespace qw
