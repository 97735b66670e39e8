/*
 * Maps method and path to the service's handlers, and supplies the shared reply helpers the
 * handlers use. knows is the one route table: the request gate relies on it, answer checks it
 * again, and costly builds on it. The constructor decides whether a search count cache exists; it
 * is handed to every list answer.
 */
#include "http/routes.h"

#include "deliver/channel_capabilities.h"
#include "http/thresholds_status.h"
#include "sources/source_status.h"

#include <algorithm>

namespace service::http {
namespace {

constexpr std::string_view kConfigurationPath = "/api/configuration";
constexpr std::string_view kListPrefix = "/api/";
constexpr std::string_view kStatusPath = "/api/status";

}  // namespace

// The log gets the error's message, while the client gets only a generic 500 text.
HttpReply database_failure(const HttpRequest& request, const qw::Error& error, const LogSink& log) {
  log("error handling " + request.method + " " + request.path + ": " + error.message);
  return error_reply(request.method, 500, "The service failed to handle the request; see its log.");
}

store::QueryBudget budget_for(const HttpRequest& request, std::chrono::milliseconds allowance) {
  store::QueryBudget budget;
  // The deadline is the earlier of the two. Example: answer_by is 3 s away and the allowance is 5
  // s, so the deadline falls in 3 s.
  budget.deadline = std::min(request.answer_by, std::chrono::steady_clock::now() + allowance);
  // The socket travels with the budget, which budget_refusal later reads as Stop::client_gone.
  budget.client_socket = request.client_socket;
  return budget;
}

HttpReply budget_refusal(const HttpRequest& request, const store::QueryBudget& budget, const std::string& what,
                         const LogSink& log) {
  // Any stop other than client_gone is reported as running out of time.
  const bool gone = budget.stopped == store::QueryBudget::Stop::client_gone;
  log(request.method + " " + request.path + ": " + what +
      (gone ? " stopped: the client closed its connection" : " stopped: out of time"));
  auto reply = error_reply(request.method, 503,
                           gone ? "The client closed its connection." : what + " took too long and was stopped.");
  reply.headers.emplace_back("Retry-After", "1");
  return reply;
}

Routes::Routes(store::Database& database, store::SearchMethod search_method, bool keep_search_counts, LogSink log,
               ListBudgets budgets, const sources::StatusBoard* status, std::unique_ptr<TestAlertRoute> test_alert)
    : database_(database),
      search_method_(search_method),
      log_(std::move(log)),
      budgets_(budgets),
      status_(status),
      test_alert_(std::move(test_alert)) {
  // The cache exists only with the full-text index; otherwise counts_ stays null and lists get
  // nullptr.
  if (keep_search_counts && search_method == store::SearchMethod::full_text_index) {
    counts_ = std::make_unique<store::SearchCountCache>();
  }
}

// The rest of the path must equal a table's name exactly, so anything after that name matches no
// table.
const store::ListTable* Routes::list_at(std::string_view path) const {
  if (path.substr(0, kListPrefix.size()) != kListPrefix) return nullptr;
  for (const auto* table : store::all_list_tables()) {
    if (path.substr(kListPrefix.size()) == table->name) return table;
  }
  return nullptr;
}

bool Routes::takes_body(std::string_view method) { return method == "POST" || method == "PUT"; }

bool Routes::knows(std::string_view method, std::string_view path) const {
  const bool reads = method == "GET" || method == "HEAD";
  // The configuration answers GET, HEAD, POST and PUT, while lists answer only GET and HEAD.
  if (path == kConfigurationPath) return reads || takes_body(method);
  if (path == kStatusPath) return reads && status_ != nullptr;
  if (path == kTestAlertPath) return method == "POST" && test_alert_ != nullptr;
  return reads && list_at(path) != nullptr;
}

bool Routes::costly(const HttpRequest& request) const {
  // Configuration requests and unknown routes are never costly, and every test alert is.
  if (request.path == kConfigurationPath || !knows(request.method, request.path)) return false;
  if (request.path == kTestAlertPath) return true;
  const auto search = request.params.find("search");
  // A search counts as costly only when it is non-empty.
  return search != request.params.end() && !search->second.empty();
}

HttpReply Routes::answer(const HttpRequest& request) {
  // Checking knows first ensures that list_at returns a table in the last branch.
  if (!knows(request.method, request.path)) {
    return error_reply(request.method, 404, "No such resource: " + request.method + " " + request.path);
  }
  if (request.path == kConfigurationPath) return answer_configuration(request, database_, log_);
  if (request.path == kTestAlertPath) return test_alert_->answer(request, database_, log_);
  if (request.path == kStatusPath) {
    auto body = status_->snapshot();
    const auto thresholds = database_.read([](store::Connection& c) { return thresholds_status(c); });
    if (!thresholds) return database_failure(request, thresholds.error(), log_);
    body["thresholds"] = *thresholds;
    if (test_alert_) {
      auto capabilities = nlohmann::json::array();
      for (const auto& capability : deliver::channel_capabilities(test_alert_->settings())) {
        // A channel is usable exactly when it has no reason given.
        nlohmann::json entry{{"channel", capability.channel}, {"usable", !capability.reason}};
        if (capability.reason) entry["reason"] = *capability.reason;
        capabilities.push_back(std::move(entry));
      }
      body["capabilities"] = std::move(capabilities);
    }
    // Paths need not be UTF-8; such bytes are replaced rather than failing the answer.
    return {200, kJsonType, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), {}};
  }
  return answer_list(request, *list_at(request.path), database_, search_method_, counts_.get(), budgets_, log_);
}

}  // namespace service::http
