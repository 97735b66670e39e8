// A thread with a stack of a chosen size, run to its end: std::thread cannot choose the size. The start-up
// sequence's one seam to the system's threads; the build picks stack_thread_posix.cpp or stack_thread_win32.cpp.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "qw/result.h"

namespace qw::platform {

struct ThreadFailure {
  enum class Kind {
    Spawn,  // the thread could not be started
    Join,   // it could not be waited for
  };
  Kind kind;
  std::string message;  // the system's reason
};

// Runs `body` on a new thread with a stack of `stack_size` bytes, named `name` where the system names threads, and
// waits for it. `body` must not throw.
Result<void, ThreadFailure> run_on_thread(std::size_t stack_size, const char* name, std::function<void()> body);

}  // namespace qw::platform
