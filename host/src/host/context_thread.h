// The context-creation thread of DesktopHost::run: a large stack, which std::thread cannot give; the thread itself
// comes from the platform seam (platform/stack_thread.h).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "core/context.h"
#include "qw/result.h"

namespace qw {

inline constexpr std::size_t kContextThreadStackSize = 8 * 1024 * 1024;  // 8,388,608 bytes
inline constexpr char kContextThreadName[] = "gen-context";

namespace detail {

struct ContextThreadFailure {
  enum class Kind {
    Spawn,     // the thread could not be started (message: the system's reason)
    Panicked,  // the body failed or threw (message: what it said)
  };
  Kind kind;
  std::string message;
};

// Runs `body` on a new thread with an 8 MiB stack named "gen-context" and joins it. The finished context moves to
// the caller through the join; an exception escaping `body` counts as a panic.
Result<ApplicationContext, ContextThreadFailure> build_on_context_thread(
    std::function<Result<ApplicationContext>()> body);

}  // namespace detail
}  // namespace qw
