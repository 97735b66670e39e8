/*
 * Handles a request to send a test alert to every stored contact. The body must be empty, and a
 * running_ flag lets only one test run at a time. The contacts are read from the stored
 * configuration, and the senders run within the time left before the request's deadline. The reply
 * lists each channel's outcome, and every outcome is also logged.
 */
#include "http/test_alert_route.h"

#include "deliver/channel_capabilities.h"
#include "deliver/test_alert.h"
#include "store/configuration_store.h"
#include "store/utc_time.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

namespace service::http {
namespace {

using Clock = std::chrono::steady_clock;

// Room left after the senders' limit for writing the answer.
constexpr auto kAnswerMargin = std::chrono::seconds(1);

// Whitespace alone or "{}" passes. Parsing with exceptions off turns invalid JSON into a value
// that is not an object, which is refused.
bool empty_body(const std::string& body) {
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) return true;
  const auto json = nlohmann::json::parse(body, nullptr, false);
  return json.is_object() && json.empty();
}

// Whole seconds the senders may take, or nothing when the request has no deadline.
std::optional<int> seconds_left(const HttpRequest& request) {
  // A deadline of time_point::max() means the request has none.
  if (request.answer_by == Clock::time_point::max()) return std::nullopt;
  // duration_cast truncates: 10.4 s left less the 1 s margin gives 9. A deadline already past
  // still gives 1.
  const auto left = std::chrono::duration_cast<std::chrono::seconds>(request.answer_by - Clock::now() - kAnswerMargin);
  return static_cast<int>(std::max<std::chrono::seconds::rep>(1, left.count()));
}

}  // namespace

HttpReply TestAlertRoute::answer(const HttpRequest& request, store::Database& database,
                                 const std::function<void(const std::string&)>& log) {
  if (!empty_body(request.body)) return error_reply(request.method, 400, "The body must be empty or {}.");
  // exchange returns the previous value, so a second concurrent request sees true and gets 429.
  if (running_.exchange(true)) {
    auto busy = error_reply(request.method, 429, "A test alert is being sent already");
    busy.headers.emplace_back("Retry-After", "5");
    return busy;
  }
  // The guard clears the flag on every return below, including the error replies.
  struct Release {
    std::atomic<bool>& flag;
    ~Release() { flag = false; }
  } release{running_};

  const auto configuration = database.read([](store::Connection& c) { return store::load_configuration(c); });
  if (!configuration) {
    log("error handling " + request.method + " " + request.path + ": " + configuration.error().message);
    return error_reply(request.method, 500, "The service failed to handle the request; see its log.");
  }
  const auto outcomes = deliver::send_test_alert(settings_, configuration->contacts, hostname_, store::now_unix_ms(),
                                                 seconds_left(request));
  // An empty list of outcomes is answered 409.
  if (outcomes.empty()) return error_reply(request.method, 409, "No alert contacts are stored: save them first");
  auto results = nlohmann::json::array();
  for (const auto& outcome : outcomes) {
    nlohmann::json entry{{"channel", deliver::wire_channel_name(outcome.channel)},
                         {"outcome", outcome.sent ? "sent" : "failed"}};
    if (!outcome.sent) entry["reason"] = outcome.reason;
    // The log uses outcome.channel as it stands, while the reply uses its wire name.
    log("test alert: " + outcome.channel + ": " + (outcome.sent ? "sent" : "failed: " + outcome.reason));
    results.push_back(std::move(entry));
  }
  const nlohmann::json body{{"results", std::move(results)}};
  return {200, kJsonType, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), {}};
}

}  // namespace service::http
