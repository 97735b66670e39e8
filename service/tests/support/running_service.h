#pragma once
// The service's HTTP server running in this process on a free port, over a database in a temporary directory.

#include "http/api_server.h"
#include "store/database.h"
#include "support/temporary_directory.h"

#include <httplib.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace service::test_support {

class RunningService {
 public:
  explicit RunningService(std::vector<std::string> extra_origins = {},
                          store::SearchMethod search_method = store::SearchMethod::full_text_index,
                          http::ConnectionLimits limits = {}, http::ListBudgets budgets = {});
  ~RunningService();

  int port() const { return port_; }
  store::Database& database() { return *database_; }
  // A client that sends Host 127.0.0.1:port and no Origin.
  std::unique_ptr<httplib::Client> client() const;
  std::vector<std::string> log_lines();

 private:
  TemporaryDirectory directory_;
  std::unique_ptr<store::Database> database_;
  std::mutex log_mutex_;
  std::vector<std::string> log_;
  std::unique_ptr<http::ApiServer> server_;
  int port_ = 0;
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

}  // namespace service::test_support
