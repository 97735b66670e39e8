#pragma once
// What the generic list machinery needs to know about each of the three record lists: the table, its text
// columns, the names they carry on the wire and which `sortBy` value orders by which column.
// Every list row also has a time-ordered `id` and a `timestamp` (see time_ordered_id.h).

#include <string>
#include <string_view>
#include <vector>

namespace standin::store {

struct ListColumn {
  std::string sql_name;   // column of the table
  std::string wire_name;  // field name in the JSON item
  std::string sort_key;   // `sortBy` value ordering by this column; empty when not offered
};

struct ListTable {
  std::string name;                 // SQL table name
  std::string id_wire_name;         // "Id" or "id"
  std::string timestamp_wire_name;  // "Timestamp" or "timestamp"
  std::vector<ListColumn> columns;  // the text columns, all searchable

  std::string search_table() const { return name + "_search"; }
  std::string hourly_counts_table() const { return name + "_per_hour"; }
  std::string sort_index(const ListColumn& column) const { return name + "_by_" + column.sql_name; }
  // The column ordered by a `sortBy` value other than the timestamp, or nullptr when the list has none.
  const ListColumn* sortable_column(std::string_view sort_key) const;
};

// The `sortBy` value ordering by time, which every list offers; time order is id order.
inline constexpr std::string_view kTimestampSortKey = "timestamp";

const ListTable& events_table();
const ListTable& alerts_table();
const ListTable& anomalies_table();
const std::vector<const ListTable*>& all_list_tables();

}  // namespace standin::store
