#pragma once
// What the generic list machinery needs to know about each of the three record lists: the table, its text
// columns, the names they carry on the wire and which `sortBy` value orders by which column.
// Every list row also has a time-ordered `id` and a `timestamp` (see time_ordered_id.h).

#include <string>
#include <string_view>
#include <vector>

namespace service::store {

// Severity sorts by rank, critical above warning above info, not by its text.
inline constexpr const char* kSeverityRank =
    "(CASE severity WHEN 'critical' THEN 3 WHEN 'warning' THEN 2 WHEN 'info' THEN 1 ELSE 0 END)";

struct ListColumn {
  std::string sql_name;   // column of the table
  std::string wire_name;  // field name in the JSON item
  std::string sort_key;   // `sortBy` value ordering by this column; empty when not offered
  std::string order_by;   // SQL expression the column sorts by; empty: its text regardless of letter case

  std::string sort_expression() const { return order_by.empty() ? sql_name + " COLLATE NOCASE" : order_by; }
};

struct ListTable {
  std::string name;                 // SQL table name
  std::string id_wire_name;         // "Id" or "id"
  std::string timestamp_wire_name;  // "Timestamp" or "timestamp"
  std::vector<ListColumn> columns;  // the text columns, all searchable

  std::string search_table() const { return name + "_search"; }
  std::string hourly_counts_table() const { return name + "_per_hour"; }
  // Named apart from the plain column indexes of older databases, which are dropped when they are opened.
  std::string sort_index(const ListColumn& column) const { return name + "_sorted_by_" + column.sql_name; }
  std::string former_sort_index(const ListColumn& column) const { return name + "_by_" + column.sql_name; }
  // The column ordered by a `sortBy` value other than the timestamp, or nullptr when the list has none.
  const ListColumn* sortable_column(std::string_view sort_key) const;
};

// The `sortBy` value ordering by time, which every list offers; time order is id order.
inline constexpr std::string_view kTimestampSortKey = "timestamp";

const ListTable& events_table();
const ListTable& alerts_table();
const ListTable& anomalies_table();
const std::vector<const ListTable*>& all_list_tables();

}  // namespace service::store
