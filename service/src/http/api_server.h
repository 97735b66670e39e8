#pragma once
// The HTTP side of the stand-in on 127.0.0.1: access checks and limits at the door, then the routes, error
// bodies and the request log. Who opened each connection is looked up once, when it is accepted, and decides
// every request on it (peer_access_policy.h).
//
// Any local program and any web page in the user's browser can connect, so the door holds against hostile
// input: every connection is served by a few event-driven threads (an idle or slow connection holds no worker),
// their number is capped, a request's head and body must arrive within a deadline, the head and the body each
// have a fixed bound whatever their framing, and a request refused before its body was read closes its
// connection. When connections near their cap, those sitting idle between requests give way to new ones, so
// a client that sends a request is served. Searches, which may cost far more than any other request, are
// answered by a small pool of their own workers, so that ordinary requests never wait behind them; every list
// request's reading has a budget and stops when its client goes away.

#include "deliver/delivery_settings.h"
#include "http/access_policy.h"
#include "http/access_settings.h"
#include "http/peer_access_policy.h"
#include "http/routes.h"
#include "store/database.h"
#include "store/list_query.h"

#include <qw/result.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace service::http {

inline constexpr std::size_t kLargestBodyBytes = 16 * 1024;

struct ConnectionLimits {
  // From the moment a connection may send a request (accepted, or its previous answer sent) to the end of that
  // request's body.
  std::chrono::milliseconds request_deadline{10'000};
  // Without a byte moving either way.
  unsigned idle_seconds = 10;
  unsigned connections = 256;
  // Request head and read buffer of one connection; a longer head is refused.
  std::size_t head_bytes = 32 * 1024;
  unsigned threads = 4;
  // Workers answering searches, and how many searches may wait for one before more are refused (503).
  unsigned search_workers = 2;
  unsigned waiting_searches = 16;
};

struct ServerSettings {
  std::vector<std::string> extra_origins;
  store::SearchMethod search_method = store::SearchMethod::full_text_index;
  std::function<void(const std::string&)> log = [](const std::string&) {};
  bool keep_search_counts = true;  // false: every search counted in full (to measure that cost)
  ConnectionLimits limits{};
  ListBudgets budgets{};
  const sources::StatusBoard* status = nullptr;  // answers GET /api/status when given
  AccessSettings access{};                       // who besides root and this process's user may connect
  // When given: status says which channels can be sent on, and POST /api/alerts/test sends a test alert
  // naming this host.
  std::optional<deliver::DeliverySettings> delivery;
  std::string hostname;
};

class ApiServer {
 public:
  ApiServer(store::Database& database, ServerSettings settings);
  ApiServer(const ApiServer&) = delete;
  ApiServer& operator=(const ApiServer&) = delete;
  ~ApiServer();

  // Binds 127.0.0.1:port (0: any free port) and returns the port.
  qw::Result<int> bind(int port);
  // Who may connect, for the start-up log; call after bind().
  std::string access_summary() const;
  // Serves until stop(); call after bind().
  qw::Status run();
  void stop();
  bool running() const { return running_; }

  struct Daemon;  // the server library's side, in the .cpp

 private:
  ServerSettings settings_;
  Routes routes_;
  std::unique_ptr<AccessPolicy> policy_;
  std::unique_ptr<PeerAccessPolicy> peer_policy_;
  int listen_fd_ = -1;
  std::atomic<bool> running_{false};
  std::mutex stop_mutex_;
  std::condition_variable stop_wake_;
  bool stopping_ = false;
};

}  // namespace service::http
