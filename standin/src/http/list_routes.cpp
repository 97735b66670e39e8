/*
 * Registers one GET route per list table. Each handler parses the paged query against its table,
 * runs query_list on a leased reader connection and writes the page as JSON. A single search-count
 * cache is shared by every table's handler. It exists only with keep_search_counts under the
 * full-text index; otherwise a null pointer is passed.
 */
#include "http/json_shapes.h"
#include "http/paged_query.h"
#include "http/routes.h"

#include <memory>

namespace standin::http {

void add_list_routes(httplib::Server& server, store::Database& database, store::SearchMethod search_method,
                     bool keep_search_counts, LogSink log) {
  // Every lambda holds a copy of this shared_ptr, so the cache lives as long as the handlers and
  // is shared across tables.
  std::shared_ptr<store::SearchCountCache> counts;
  if (keep_search_counts && search_method == store::SearchMethod::full_text_index) {
    counts = std::make_shared<store::SearchCountCache>();
  }
  for (const auto* table : store::all_list_tables()) {
    server.Get("/api/" + table->name, [&database, table, search_method, counts, log](const httplib::Request& request,
                                                                                     httplib::Response& response) {
      // Parameters are checked against this table's columns, for example which sortBy values it
      // offers.
      const auto query = read_paged_query(request.params, *table);
      if (!query) {
        response.status = 400;
        response.set_content(to_wire(error_body(query.error().message)), "application/json");
        return;
      }
      const auto page = database.read(
          [&](store::Connection& c) { return store::query_list(c, *table, *query, search_method, counts.get()); });
      if (!page) return answer_database_failure(request, response, page.error(), log);
      response.set_content(to_wire(paged_result(*table, *page)), "application/json");
    });
  }
}

}  // namespace standin::http
