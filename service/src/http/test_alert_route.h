#pragma once
// POST /api/alerts/test: a test message to each stored contact's channel, sent at once, and each channel's
// outcome. One test at a time: a second request while one runs is refused (429), so that nobody can make the
// service flood the contacts or hold every worker on slow servers.

#include "deliver/delivery_settings.h"
#include "http/http_exchange.h"
#include "store/database.h"

#include <atomic>
#include <functional>
#include <string>

namespace service::http {

inline constexpr std::string_view kTestAlertPath = "/api/alerts/test";

class TestAlertRoute {
 public:
  TestAlertRoute(deliver::DeliverySettings settings, std::string hostname)
      : settings_(std::move(settings)), hostname_(std::move(hostname)) {}

  const deliver::DeliverySettings& settings() const { return settings_; }

  // Waits for the outcomes, each channel's time limit lowered so that the answer comes before the request's
  // deadline.
  HttpReply answer(const HttpRequest& request, store::Database& database,
                   const std::function<void(const std::string&)>& log);

 private:
  deliver::DeliverySettings settings_;
  std::string hostname_;
  std::atomic<bool> running_{false};
};

}  // namespace service::http
