#include "http/json_shapes.h"
#include "http/paged_query.h"
#include "http/routes.h"

#include <memory>

namespace standin::http {

void add_list_routes(httplib::Server& server, store::Database& database, store::SearchMethod search_method,
                     bool keep_search_counts) {
  std::shared_ptr<store::SearchCountCache> counts;
  if (keep_search_counts && search_method == store::SearchMethod::full_text_index) {
    counts = std::make_shared<store::SearchCountCache>();
  }
  for (const auto* table : store::all_list_tables()) {
    server.Get("/api/" + table->name, [&database, table, search_method, counts](const httplib::Request& request,
                                                                                httplib::Response& response) {
      auto query = read_paged_query(request.params, *table);
      if (auto* problem = std::get_if<std::string>(&query)) {
        response.status = 400;
        response.set_content(to_wire(error_body(*problem)), "application/json");
        return;
      }
      const auto page = database.read([&](store::Connection& c) {
        return store::query_list(c, *table, std::get<store::ListRequest>(query), search_method, counts.get());
      });
      response.set_content(to_wire(paged_result(*table, page)), "application/json");
    });
  }
}

}  // namespace standin::http
