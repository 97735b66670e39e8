#pragma once
// The service's endpoints, registered on an httplib server.

#include "store/database.h"
#include "store/list_query.h"

#include <httplib.h>

#include <functional>
#include <string>

namespace standin::http {

using LogSink = std::function<void(const std::string&)>;

// GET, POST and PUT /api/configuration.
void add_configuration_routes(httplib::Server& server, store::Database& database, LogSink log);

// GET /api/events, /api/alerts and /api/anomalies. With keep_search_counts, search totals are kept between
// requests (not under SearchMethod::plain_scan, which exists to measure the scan).
void add_list_routes(httplib::Server& server, store::Database& database, store::SearchMethod search_method,
                     bool keep_search_counts, LogSink log);

// A database failure: logged with the request it failed, answered 500 in the method's error format.
void answer_database_failure(const httplib::Request& request, httplib::Response& response, const qw::Error& error,
                             const LogSink& log);

}  // namespace standin::http
