#pragma once
// How long one request's database work may run, and the client it runs for: a read stops when its time is up
// or its client has gone away (no one would read the answer), and a write stops waiting for the write lock at
// the same deadline, so its outcome is known before the request's own deadline closes the connection.

#include <chrono>

namespace service::store {

struct QueryBudget {
  enum class Stop { none, out_of_time, client_gone };

  std::chrono::steady_clock::time_point deadline;
  int client_socket = -1;  // -1: no client to watch
  Stop stopped = Stop::none;
  std::chrono::steady_clock::time_point socket_checked{};  // when the socket was last looked at

  // Whether the work must stop now; records why.
  bool exhausted();
};

}  // namespace service::store
