/*
 * Answers one page of a list table as JSON. It parses the query, chooses a time budget by whether
 * a search was given, and reads the page inside one database read. The same read fetches delivery
 * states for alert rows or changes for event rows. A read stopped by its budget becomes a 503, any
 * other failure a 500, and success a 200.
 */
#include "http/json_shapes.h"
#include "http/paged_query.h"
#include "http/routes.h"
#include "store/event_changes.h"

namespace service::http {

HttpReply answer_list(const HttpRequest& request, const store::ListTable& table, store::Database& database,
                      store::SearchMethod search_method, store::SearchCountCache* counts, const ListBudgets& budgets,
                      const LogSink& log) {
  const auto query = read_paged_query(request.params, table);
  if (!query) return error_reply(request.method, 400, query.error().message);
  // Tables are told apart by address, so this holds only when the caller passes the very object
  // that alerts_table() or events_table() returns.
  const bool alerts = &table == &store::alerts_table();
  const bool events = &table == &store::events_table();
  struct Answer {
    store::ListPage page;
    std::map<std::int64_t, deliver::DeliveryState> deliveries;
    std::map<std::int64_t, std::string> changes;
  };
  // A non-empty search gets the larger search allowance; a search of "" counts as plain.
  auto budget = budget_for(request, query->search.empty() ? budgets.plain : budgets.search);
  const auto answer = database.read(
      [&](store::Connection& c) {
        // Delivery states and changes are read inside the same read callback, and only for the ids
        // of the page's own rows.
        Answer a{store::query_list(c, table, *query, search_method, counts), {}, {}};
        std::vector<std::int64_t> ids;
        for (const auto& row : a.page.rows) ids.push_back(row.id);
        if (alerts) a.deliveries = deliver::delivery_states(c, ids);
        if (events) a.changes = store::event_changes(c, ids);
        return a;
      },
      &budget);
  // The budget check must come before the generic failure branch, or a stopped query would be
  // logged and answered as a 500.
  if (!answer && budget.stopped != store::QueryBudget::Stop::none) {
    return budget_refusal(request, budget, query->search.empty() ? "The list request" : "The search", log);
  }
  if (!answer) return database_failure(request, answer.error(), log);
  auto json = paged_result(table, answer->page);
  if (alerts) add_delivery_states(json, answer->deliveries);
  if (events) add_changes(json, answer->changes);
  return {200, kJsonType, to_wire(json), {}};
}

}  // namespace service::http
