/*
 * Collects a backend factory, a set-up hook (by default one that just reports success) and an
 * optional fatal handler, then moves all three into the factory when build consumes the builder.
 */
#include "shell/shell.h"

#include <cstdlib>

namespace qw::shell {

Builder::Builder(PlatformFactory platform) : platform_(platform), hook_([](AppHandle&) { return Status{}; }) {}

Builder& Builder::setup(SetupHook hook) {
  hook_ = std::move(hook);
  return *this;
}

Builder& Builder::on_fatal(FatalHandler handler) {
  fatal_ = handler;
  return *this;
}

Result<std::unique_ptr<Application>> Builder::build(ApplicationContext context) && {
  return platform_(std::move(context), std::move(hook_), fatal_);
}

}  // namespace qw::shell
