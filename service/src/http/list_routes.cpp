#include "http/json_shapes.h"
#include "http/paged_query.h"
#include "http/routes.h"

namespace service::http {

HttpReply answer_list(const HttpRequest& request, const store::ListTable& table, store::Database& database,
                      store::SearchMethod search_method, store::SearchCountCache* counts, const ListBudgets& budgets,
                      const LogSink& log) {
  const auto query = read_paged_query(request.params, table);
  if (!query) return error_reply(request.method, 400, query.error().message);
  auto budget = budget_for(request, query->search.empty() ? budgets.plain : budgets.search);
  const auto page = database.read(
      [&](store::Connection& c) { return store::query_list(c, table, *query, search_method, counts); }, &budget);
  if (!page && budget.stopped != store::QueryBudget::Stop::none) {
    return budget_refusal(request, budget, query->search.empty() ? "The list request" : "The search", log);
  }
  if (!page) return database_failure(request, page.error(), log);
  return {200, kJsonType, to_wire(paged_result(table, *page)), {}};
}

}  // namespace service::http
