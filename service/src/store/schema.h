#pragma once
// The database layout: the configuration row and, for each record list, its table, one index per sort column,
// a trigram full-text index over its text columns and a per-hour row count. The last three are kept up to date
// by triggers; a bulk load into an empty list drops them first and rebuilds them once at the end.
// Each list also has a rewrite number, raised by every write other than an insert after its newest row:
// while it stays the same, the rows up to a given id are unchanged (search totals are kept on that basis).

#include "store/list_table.h"
#include "store/sqlite_connection.h"

namespace service::store {

inline constexpr int kSchemaVersion = 1;
// Rewrite number per list: columns `list` (the table name) and `n`.
inline constexpr const char* kRewritesTable = "list_rewrites";

// Creates what is missing; refuses a database made with another layout.
void create_schema(Connection& connection);

void drop_derived_structures(Connection& connection, const ListTable& table);
void rebuild_derived_structures(Connection& connection, const ListTable& table);

}  // namespace service::store
