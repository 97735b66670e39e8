#pragma once
// The service's endpoints, registered on an httplib server.

#include "store/database.h"
#include "store/list_query.h"

#include <httplib.h>

namespace standin::http {

// GET, POST and PUT /api/configuration.
void add_configuration_routes(httplib::Server& server, store::Database& database);

// GET /api/events, /api/alerts and /api/anomalies. With keep_search_counts, search totals are kept between
// requests (not under SearchMethod::plain_scan, which exists to measure the scan).
void add_list_routes(httplib::Server& server, store::Database& database, store::SearchMethod search_method,
                     bool keep_search_counts);

}  // namespace standin::http
