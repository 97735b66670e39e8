#pragma once
// One page of a record list, filtered, sorted and counted in SQL.
//
// Plans, by what the request asks for:
// - no search: the total comes from the per-hour counts; a page in time order first skips whole hours by
//   those counts, so a deep page costs no more than a shallow one;
// - search of 3 characters or more: the trigram index finds the matching rows (rowid bounds carry the dates);
// - shorter searches, which trigrams cannot serve, and every search under SearchMethod::plain_scan: a LIKE
//   scan over the text columns (ASCII-only case folding there);
// - one host: its rows through the host column's index, within the id bounds, counted in SQL.
// Instants and days narrow the id bounds; an hour the bounds cut through is counted row by row.

#include "store/list_table.h"
#include "store/search_count_cache.h"
#include "store/sqlite_connection.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace service::store {

struct ListRequest {
  std::int64_t page = 1;                    // from 1
  std::int64_t page_size = 10;              // 1 to 100
  const ListColumn* sort_column = nullptr;  // nullptr: time order
  bool descending = true;
  std::string search;                        // empty: no search
  std::optional<std::int64_t> first_day_ms;  // start (UTC) of the first day included
  std::optional<std::int64_t> last_day_ms;   // start (UTC) of the last day included
  std::optional<std::int64_t> from_ms;       // first millisecond included
  std::optional<std::int64_t> to_ms;         // last millisecond included
  std::optional<std::string> hostname;       // exact, letter case included
};

enum class SearchMethod { full_text_index, plain_scan };

struct ListRow {
  std::int64_t id = 0;
  std::string timestamp;
  std::vector<std::string> values;  // in the order of ListTable::columns
};

struct ListPage {
  std::vector<ListRow> rows;
  std::int64_t total_count = 0;
};

// With a cache, search totals are kept and topped up between requests (see search_count_cache.h).
ListPage query_list(Connection& connection, const ListTable& table, const ListRequest& request, SearchMethod method,
                    SearchCountCache* cache = nullptr);

}  // namespace service::store
