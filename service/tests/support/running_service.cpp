/*
 * Starts an ApiServer over a fresh database, bound to a port the system picks, and runs it on its
 * own thread. Log lines from the server are collected under log_mutex_. The constructor returns
 * only once the server reports running, and the destructor stops it and joins the thread.
 */
#include "support/running_service.h"

#include "support/open_database.h"

#include <chrono>
#include <stdexcept>

namespace service::test_support {

RunningService::RunningService(std::vector<std::string> extra_origins, store::SearchMethod search_method,
                               http::ConnectionLimits limits, http::ListBudgets budgets)
    : database_(open_database(directory_.file("service.db"))) {
  http::ServerSettings settings{std::move(extra_origins),
                                search_method,
                                [this](const std::string& line) {
                                  std::lock_guard lock(log_mutex_);
                                  log_.push_back(line);
                                },
                                true,
                                limits,
                                budgets};
  server_ = std::make_unique<http::ApiServer>(*database_, std::move(settings));
  port_ = server_->bind(0).value();
  thread_ = std::thread([this] {
    const auto ran = server_->run();
    if (!ran) {
      std::lock_guard lock(log_mutex_);
      log_.push_back("the server stopped: " + ran.error().message);
    }
    ended_ = true;
  });
  while (!server_->running() && !ended_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // If the thread ended without the server running, the last log line (the run error, if any) is
  // the reason. The thread is joined first so it no longer writes log_.
  if (!server_->running()) {
    thread_.join();
    throw std::runtime_error("the service did not start: " + (log_.empty() ? "no reason given" : log_.back()));
  }
}

RunningService::~RunningService() {
  server_->stop();
  thread_.join();
}

std::unique_ptr<httplib::Client> RunningService::client() const {
  auto client = std::make_unique<httplib::Client>("127.0.0.1", port_);
  client->set_read_timeout(30, 0);
  return client;
}

std::vector<std::string> RunningService::log_lines() {
  std::lock_guard lock(log_mutex_);
  return log_;
}

}  // namespace service::test_support
