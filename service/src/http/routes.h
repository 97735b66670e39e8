#pragma once
// The service's endpoints: GET, POST and PUT /api/configuration; GET /api/events, /api/alerts and
// /api/anomalies; GET /api/status (what the sources say of themselves and every host's thresholds, when there is a
// status board, and which channels can be sent on, when delivery is set up); POST /api/alerts/test (when delivery
// is set up). HEAD is answered as GET.

#include "http/http_exchange.h"
#include "http/test_alert_route.h"
#include "store/database.h"
#include "store/list_query.h"
#include "store/query_budget.h"
#include "store/search_count_cache.h"

#include <chrono>

namespace service::sources {
class StatusBoard;
}
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace service::http {

using LogSink = std::function<void(const std::string&)>;

// How long a list request's reading may take. A search that the trigram index cannot serve (shorter than three
// characters) scans every row, about 0.6 s per million on an idle machine; the budgets leave room for that on a
// loaded one and end well inside the request deadline.
struct ListBudgets {
  std::chrono::milliseconds plain{2'000};
  std::chrono::milliseconds search{5'000};
};

// The budget of one request's database work: its own allowance, ended earlier by the request's deadline.
store::QueryBudget budget_for(const HttpRequest& request, std::chrono::milliseconds allowance);

// GET of the configuration, and the two writes. POST (registration) keeps a stored contact the body leaves
// empty: a first-run form filled in while the service was unreachable must not erase what is stored. A write
// that cannot have the write lock before the request's deadline is refused (503) and changes nothing.
HttpReply answer_configuration(const HttpRequest& request, store::Database& database, const LogSink& log);

// One page of a list. With a cache, search totals are kept between requests.
HttpReply answer_list(const HttpRequest& request, const store::ListTable& table, store::Database& database,
                      store::SearchMethod search_method, store::SearchCountCache* counts, const ListBudgets& budgets,
                      const LogSink& log);

// The refusal of work stopped by its budget: 503 with Retry-After, logged with the reason.
HttpReply budget_refusal(const HttpRequest& request, const store::QueryBudget& budget, const std::string& what,
                         const LogSink& log);

// A database failure: logged with the request it failed, answered 500 in the method's error format.
HttpReply database_failure(const HttpRequest& request, const qw::Error& error, const LogSink& log);

class Routes {
 public:
  // With keep_search_counts, search totals are kept between requests (not under SearchMethod::plain_scan,
  // which exists to measure the scan).
  Routes(store::Database& database, store::SearchMethod search_method, bool keep_search_counts, LogSink log,
         ListBudgets budgets = {}, const sources::StatusBoard* status = nullptr,
         std::unique_ptr<TestAlertRoute> test_alert = nullptr);

  // Whether some route answers this method and path.
  bool knows(std::string_view method, std::string_view path) const;
  // Whether the route takes a body (POST and PUT of the configuration, POST of a test alert).
  static bool takes_body(std::string_view method);
  // Whether answering may cost far more than an ordinary request (a list search, a test alert waiting for
  // mail and web servers), so that it is answered apart from them.
  bool costly(const HttpRequest& request) const;
  HttpReply answer(const HttpRequest& request);

 private:
  const store::ListTable* list_at(std::string_view path) const;

  store::Database& database_;
  store::SearchMethod search_method_;
  std::unique_ptr<store::SearchCountCache> counts_;
  LogSink log_;
  ListBudgets budgets_;
  const sources::StatusBoard* status_;
  std::unique_ptr<TestAlertRoute> test_alert_;
};

}  // namespace service::http
