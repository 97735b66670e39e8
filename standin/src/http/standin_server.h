#pragma once
// The HTTP side of the stand-in: the routes, the access checks in front of them, body size limit, error
// bodies and the request log, on 127.0.0.1 only.

#include "http/access_policy.h"
#include "store/database.h"
#include "store/list_query.h"

#include <httplib.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace standin::http {

inline constexpr std::size_t kLargestBodyBytes = 16 * 1024;

struct ServerSettings {
  std::vector<std::string> extra_origins;
  store::SearchMethod search_method = store::SearchMethod::full_text_index;
  std::function<void(const std::string&)> log = [](const std::string&) {};
  bool keep_search_counts = true;  // false: every search counted in full (to measure that cost)
};

class StandinServer {
 public:
  StandinServer(store::Database& database, ServerSettings settings);
  StandinServer(const StandinServer&) = delete;
  StandinServer& operator=(const StandinServer&) = delete;

  // Binds 127.0.0.1:port (0: any free port) and returns the port.
  qw::Result<int> bind(int port);
  // Serves until stop(); call after bind().
  qw::Status run();
  void stop();
  bool running() const { return server_.is_running(); }

 private:
  void install_access_checks();
  void install_error_bodies();
  void install_request_log();

  store::Database& database_;
  ServerSettings settings_;
  std::unique_ptr<AccessPolicy> policy_;
  httplib::Server server_;
};

}  // namespace standin::http
