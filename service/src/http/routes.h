#pragma once
// The service's endpoints: GET, POST and PUT /api/configuration; GET /api/events, /api/alerts and
// /api/anomalies; GET /api/status (what the sources say of themselves, when there is a status board). HEAD is
// answered as GET.

#include "http/http_exchange.h"
#include "store/database.h"
#include "store/list_query.h"
#include "store/search_count_cache.h"

namespace service::sources {
class StatusBoard;
}

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace service::http {

using LogSink = std::function<void(const std::string&)>;

// GET of the configuration, and the two writes. POST (registration) keeps a stored contact the body leaves
// empty: a first-run form filled in while the service was unreachable must not erase what is stored.
HttpReply answer_configuration(const HttpRequest& request, store::Database& database, const LogSink& log);

// One page of a list. With a cache, search totals are kept between requests.
HttpReply answer_list(const HttpRequest& request, const store::ListTable& table, store::Database& database,
                      store::SearchMethod search_method, store::SearchCountCache* counts, const LogSink& log);

// A database failure: logged with the request it failed, answered 500 in the method's error format.
HttpReply database_failure(const HttpRequest& request, const qw::Error& error, const LogSink& log);

class Routes {
 public:
  // With keep_search_counts, search totals are kept between requests (not under SearchMethod::plain_scan,
  // which exists to measure the scan).
  Routes(store::Database& database, store::SearchMethod search_method, bool keep_search_counts, LogSink log,
         const sources::StatusBoard* status = nullptr);

  // Whether some route answers this method and path.
  bool knows(std::string_view method, std::string_view path) const;
  // Whether the route takes a body (POST and PUT of the configuration).
  static bool takes_body(std::string_view method);
  HttpReply answer(const HttpRequest& request);

 private:
  const store::ListTable* list_at(std::string_view path) const;

  store::Database& database_;
  store::SearchMethod search_method_;
  std::unique_ptr<store::SearchCountCache> counts_;
  LogSink log_;
  const sources::StatusBoard* status_;
};

}  // namespace service::http
