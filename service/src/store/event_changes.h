#pragma once
// The before and after of file events, kept in the events table's change_details column: beside the row, not
// searched, not a list column. Databases made before the column gain it when opened.

#include "store/sqlite_connection.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace service::store {

inline constexpr const char* kChangeColumn = "change_details";

// Adds the column to an events table that lacks it; call inside the schema's transaction.
void add_change_column(Connection& connection);

// The change text of those of the events that have one, by id.
std::map<std::int64_t, std::string> event_changes(Connection& connection, const std::vector<std::int64_t>& ids);

}  // namespace service::store
