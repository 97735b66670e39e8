#include "store/query_budget.h"

#include "platform/client_hangup.h"

namespace service::store {
namespace {

// A poll(2) per check would cost more than the query steps between checks.
constexpr auto kSocketCheckInterval = std::chrono::milliseconds(20);

}  // namespace

bool QueryBudget::exhausted() {
  if (stopped != Stop::none) return true;
  const auto now = std::chrono::steady_clock::now();
  if (now >= deadline) {
    stopped = Stop::out_of_time;
  } else if (client_socket >= 0 && now - socket_checked >= kSocketCheckInterval) {
    socket_checked = now;
    if (platform::client_hung_up(client_socket)) stopped = Stop::client_gone;
  }
  return stopped != Stop::none;
}

}  // namespace service::store
