#pragma once
// The database layout: the configuration row and, for each record list, its table, one index per sort column,
// a trigram full-text index over its text columns and a per-hour row count. The last three are kept up to date
// by triggers; a bulk load into an empty list drops them first and rebuilds them once at the end.

#include "store/list_table.h"
#include "store/sqlite_connection.h"

namespace standin::store {

inline constexpr int schema_version = 1;

// Creates what is missing; refuses a database made with another layout.
void create_schema(Connection& connection);

void drop_derived_structures(Connection& connection, const ListTable& table);
void rebuild_derived_structures(Connection& connection, const ListTable& table);

}  // namespace standin::store
