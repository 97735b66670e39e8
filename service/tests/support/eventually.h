#pragma once
// Waiting for something another thread or process does: the condition is looked at every 20 ms, and once more at
// the end, so a slow machine fails only when it is really too slow.

#include <chrono>
#include <thread>

namespace service::test_support {

template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

}  // namespace service::test_support
