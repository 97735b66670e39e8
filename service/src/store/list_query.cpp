#include "store/list_query.h"

#include "store/schema.h"
#include "store/time_ordered_id.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace service::store {
namespace {

enum class Filter { none, full_text, like_scan };

struct IdRange {
  std::int64_t low = std::numeric_limits<std::int64_t>::min();
  std::int64_t high = std::numeric_limits<std::int64_t>::max();
};

std::size_t code_points(const std::string& text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

Filter choose_filter(const std::string& search, SearchMethod method) {
  if (search.empty()) return Filter::none;
  if (method == SearchMethod::full_text_index && code_points(search) >= 3) return Filter::full_text;
  return Filter::like_scan;
}

// A phrase of the trigram index matches the text as a substring; inside double quotes only `"` is special.
std::string full_text_phrase(const std::string& search) {
  std::string phrase = "\"";
  for (char c : search) {
    phrase += c;
    if (c == '"') phrase += '"';
  }
  return phrase + "\"";
}

std::string like_pattern(const std::string& search) {
  std::string pattern = "%";
  for (char c : search) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern + "%";
}

std::string selected_columns(const ListTable& table) {
  std::string sql = "id, timestamp";
  for (const auto& column : table.columns) sql += ", " + column.sql_name;
  return sql;
}

std::string like_condition(const ListTable& table) {
  std::string sql = "(";
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (i > 0) sql += " OR ";
    sql += table.columns[i].sql_name + " LIKE ?1 ESCAPE '\\'";
  }
  return sql + ")";
}

std::string order_clause(const ListRequest& request) {
  const char* direction = request.descending ? " DESC" : " ASC";
  std::string sql = " ORDER BY ";
  if (request.sort_column != nullptr) sql += request.sort_column->sort_expression() + direction + ", ";
  return sql + "id" + direction;
}

IdRange id_range(const ListRequest& request) {
  IdRange range;
  if (request.first_day_ms) range.low = first_id_of_millisecond(*request.first_day_ms);
  if (request.last_day_ms) range.high = first_id_of_millisecond(*request.last_day_ms + kMillisecondsPerDay) - 1;
  if (request.from_ms) range.low = std::max(range.low, first_id_of_millisecond(*request.from_ms));
  if (request.to_ms) range.high = std::min(range.high, first_id_of_millisecond(*request.to_ms + 1) - 1);
  return range;
}

void bind_search(Statement& statement, Filter filter, const std::string& search) {
  if (filter == Filter::full_text) statement.bind(1, full_text_phrase(search));
  if (filter == Filter::like_scan) statement.bind(1, like_pattern(search));
}

std::vector<ListRow> read_rows(Statement& statement, const ListTable& table) {
  std::vector<ListRow> rows;
  while (statement.step()) {
    ListRow row{statement.integer(0), statement.text(1), {}};
    row.values.reserve(table.columns.size());
    for (std::size_t i = 0; i < table.columns.size(); ++i)
      row.values.push_back(statement.text(static_cast<int>(i) + 2));
    rows.push_back(std::move(row));
  }
  return rows;
}

std::int64_t count_rows(Connection& connection, const ListTable& table, std::int64_t low, std::int64_t high) {
  auto query = connection.prepare("SELECT count(*) FROM " + table.name + " WHERE id BETWEEN ?1 AND ?2");
  query.bind(1, low).bind(2, high);
  query.step();
  return query.integer(0);
}

// Rows per hour within the range. An hour the range cuts through (an instant bound, or a day that does not
// start on the hour in this time zone) is counted row by row, only its part inside the range.
std::vector<std::pair<std::int64_t, std::int64_t>> hourly_counts(Connection& connection, const ListTable& table,
                                                                 const IdRange& range) {
  auto query = connection.prepare("SELECT hour, n FROM " + table.hourly_counts_table() +
                                  " WHERE hour BETWEEN ?1 AND ?2 AND n > 0 ORDER BY hour");
  query.bind(1, hour_of_id(range.low)).bind(2, hour_of_id(range.high));
  std::vector<std::pair<std::int64_t, std::int64_t>> counts;
  while (query.step()) counts.emplace_back(query.integer(0), query.integer(1));
  for (auto& [hour, n] : counts) {
    const auto first = first_id_of_hour(hour);
    const auto last = first_id_of_hour(hour + 1) - 1;
    if (range.low > first || range.high < last) {
      n = count_rows(connection, table, std::max(first, range.low), std::min(last, range.high));
    }
  }
  std::erase_if(counts, [](const auto& count) { return count.second == 0; });
  return counts;
}

std::int64_t count_matches(Connection& connection, const ListTable& table, Filter filter, const std::string& search,
                           const IdRange& range) {
  const std::string sql =
      filter == Filter::full_text
          ? "SELECT count(*) FROM " + table.search_table() + " WHERE " + table.search_table() +
                " MATCH ?1 AND rowid BETWEEN ?2 AND ?3"
          : "SELECT count(*) FROM " + table.name + " WHERE id BETWEEN ?2 AND ?3 AND " + like_condition(table);
  auto query = connection.prepare(sql);
  bind_search(query, filter, search);
  query.bind(2, range.low).bind(3, range.high);
  query.step();
  return query.integer(0);
}

// The total of a search, from the cache when the list has only grown at its newest end since it was counted.
// The list's rewrite number, its newest id and the matches are read in one statement, so from one snapshot.
std::int64_t count_matches_cached(Connection& connection, const ListTable& table, Filter filter,
                                  const std::string& search, const IdRange& range, SearchCountCache& cache) {
  const SearchCountKey key{table.name, search, range.low, range.high};
  auto known = cache.find(key);
  const std::string matching =
      filter == Filter::full_text
          ? "SELECT count(*) FROM " + table.search_table() + " WHERE " + table.search_table() +
                " MATCH ?1 AND rowid BETWEEN ?2 AND ?3"
          : "SELECT count(*) FROM " + table.name + " WHERE id BETWEEN ?2 AND ?3 AND " + like_condition(table);
  const std::string sql = "SELECT (SELECT n FROM " + std::string(kRewritesTable) +
                          " WHERE list = ?4), (SELECT max(id) FROM " + table.name + "), (" + matching + ")";
  // Rows above the covered id are the only ones that can have joined since, while the number is unchanged;
  // a newest id below the covered one means rows vanished some other way, so count afresh then too.
  auto count_from = [&](std::int64_t low) {
    auto query = connection.prepare(sql);
    bind_search(query, filter, search);
    query.bind(2, low).bind(3, range.high).bind(4, table.name);
    query.step();
    const auto newest = query.is_null(1) ? std::numeric_limits<std::int64_t>::min() : query.integer(1);
    return SearchCount{query.integer(0), newest, query.integer(2)};
  };
  if (known && known->covered_up_to < range.high) {
    const auto now = count_from(std::max(range.low, known->covered_up_to + 1));
    if (now.rewrites == known->rewrites && now.covered_up_to >= known->covered_up_to) {
      known->covered_up_to = now.covered_up_to;
      known->total += now.total;
      cache.store(key, *known);
      return known->total;
    }
  } else if (known) {
    // The range ends at or below the covered id: only the rewrite number and the newest id need reading.
    const auto now = count_from(std::numeric_limits<std::int64_t>::max());
    if (now.rewrites == known->rewrites && now.covered_up_to >= known->covered_up_to) return known->total;
  }
  const auto now = count_from(range.low);
  cache.note_full_count();
  cache.store(key, now);
  return now.total;
}

std::int64_t count_all(Connection& connection, const ListTable& table) {
  auto query = connection.prepare("SELECT coalesce(sum(n), 0) FROM " + table.hourly_counts_table());
  query.step();
  return query.integer(0);
}

// Narrows the id range to start at the hour holding the first row of the page, so that OFFSET only steps
// through rows of that hour. Hours come from the per-hour counts, ascending.
std::pair<IdRange, std::int64_t> skip_whole_hours(const std::vector<std::pair<std::int64_t, std::int64_t>>& counts,
                                                  IdRange range, std::int64_t offset, bool descending) {
  std::int64_t skipped = 0;
  auto narrow = [&](std::int64_t hour, std::int64_t n) {
    if (skipped + n <= offset) {
      skipped += n;
      return false;
    }
    if (descending) {
      range.high = std::min(range.high, first_id_of_hour(hour + 1) - 1);
    } else {
      range.low = std::max(range.low, first_id_of_hour(hour));
    }
    return true;
  };
  if (descending) {
    for (auto it = counts.rbegin(); it != counts.rend() && !narrow(it->first, it->second); ++it) {}
  } else {
    for (auto it = counts.begin(); it != counts.end() && !narrow(it->first, it->second); ++it) {}
  }
  return {range, offset - skipped};
}

// One host's rows: the host column's index (which folds letter case) finds them, and the plain comparison keeps
// only that host's own spelling. Few hosts feed one service, so a host's rows are a large share of the list;
// the id bounds of a time range are applied inside the index.
ListPage query_one_host(Connection& connection, const ListTable& table, const ListRequest& request,
                        const IdRange& range, Filter filter) {
  std::string where = " WHERE id BETWEEN ?2 AND ?3 AND hostname = ?6 COLLATE NOCASE AND hostname = ?6";
  if (filter == Filter::full_text) {
    where += " AND id IN (SELECT rowid FROM " + table.search_table() + " WHERE " + table.search_table() +
             " MATCH ?1 AND rowid BETWEEN ?2 AND ?3)";
  } else if (filter == Filter::like_scan) {
    where += " AND " + like_condition(table);
  }
  auto bind = [&](Statement& statement) {
    bind_search(statement, filter, request.search);
    statement.bind(2, range.low).bind(3, range.high).bind(6, *request.hostname);
  };
  ListPage page;
  auto count = connection.prepare("SELECT count(*) FROM " + table.name + where);
  bind(count);
  count.step();
  page.total_count = count.integer(0);
  const std::int64_t offset = (request.page - 1) * request.page_size;
  if (offset >= page.total_count) return page;
  auto rows = connection.prepare("SELECT " + selected_columns(table) + " FROM " + table.name + where +
                                 order_clause(request) + " LIMIT ?4 OFFSET ?5");
  bind(rows);
  rows.bind(4, request.page_size).bind(5, offset);
  page.rows = read_rows(rows, table);
  return page;
}

}  // namespace

ListPage query_list(Connection& connection, const ListTable& table, const ListRequest& request, SearchMethod method,
                    SearchCountCache* cache) {
  ReadSnapshot snapshot(connection);
  ListPage page;
  IdRange range = id_range(request);
  // No stored text holds a NUL character (and SQLite's LIKE would stop reading the pattern at one).
  if (range.low > range.high || request.search.find('\0') != std::string::npos) return page;
  const Filter filter = choose_filter(request.search, method);
  if (request.hostname) return query_one_host(connection, table, request, range, filter);
  std::int64_t offset = (request.page - 1) * request.page_size;

  std::vector<std::pair<std::int64_t, std::int64_t>> counts;
  if (filter == Filter::none) {
    counts = hourly_counts(connection, table, range);
    for (const auto& [hour, n] : counts) page.total_count += n;
  } else if (cache != nullptr) {
    page.total_count = count_matches_cached(connection, table, filter, request.search, range, *cache);
  } else {
    page.total_count = count_matches(connection, table, filter, request.search, range);
  }
  if (offset >= page.total_count) return page;

  const std::string columns = selected_columns(table);
  const std::string order = order_clause(request);
  std::string sql;
  bool page_cut_inside = false;
  if (filter == Filter::none && request.sort_column == nullptr) {
    std::tie(range, offset) = skip_whole_hours(counts, range, offset, request.descending);
    sql = "SELECT " + columns + " FROM " + table.name + " WHERE id BETWEEN ?2 AND ?3" + order;
  } else if (filter == Filter::none) {
    // Walking the column's index finds the page after about (offset + size) * all / matching entries;
    // sorting the rows of the date range costs about their number. SQLite's own estimate of the id range
    // is blind to the data, so the choice is made here from the hourly counts.
    const bool dated = request.first_day_ms || request.last_day_ms || request.from_ms || request.to_ms;
    const double all = dated ? static_cast<double>(count_all(connection, table)) : 0;
    const double matching = static_cast<double>(page.total_count);
    const bool walk_index = !dated || static_cast<double>(offset + request.page_size) * all / matching <= 4 * matching;
    sql = "SELECT " + columns + " FROM " + table.name +
          (walk_index ? " INDEXED BY " + table.sort_index(*request.sort_column) : std::string(" NOT INDEXED")) +
          " WHERE id BETWEEN ?2 AND ?3" + order;
  } else if (filter == Filter::full_text && request.sort_column == nullptr) {
    // The index hands out rowids in order, so the page is cut there and only its rows are read.
    sql = "SELECT " + columns + " FROM " + table.name + " WHERE id IN (SELECT rowid FROM " + table.search_table() +
          " WHERE " + table.search_table() + " MATCH ?1 AND rowid BETWEEN ?2 AND ?3 ORDER BY rowid" +
          (request.descending ? " DESC" : " ASC") + " LIMIT ?4 OFFSET ?5)" + order;
    page_cut_inside = true;
  } else if (filter == Filter::full_text) {
    sql = "SELECT " + columns + " FROM " + table.name + " WHERE id IN (SELECT rowid FROM " + table.search_table() +
          " WHERE " + table.search_table() + " MATCH ?1 AND rowid BETWEEN ?2 AND ?3)" + order;
  } else {
    sql = "SELECT " + columns + " FROM " + table.name + " WHERE id BETWEEN ?2 AND ?3 AND " + like_condition(table) +
          order;
  }
  if (!page_cut_inside) sql += " LIMIT ?4 OFFSET ?5";

  auto query = connection.prepare(sql);
  bind_search(query, filter, request.search);
  query.bind(2, range.low).bind(3, range.high).bind(4, request.page_size).bind(5, offset);
  page.rows = read_rows(query, table);
  return page;
}

}  // namespace service::store
