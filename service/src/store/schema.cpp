/*
 * Generates and runs the SQL for the database layout. create_schema checks the stored layout
 * version inside an immediate transaction. It then creates the fixed tables and, for each list
 * from all_list_tables, its row table, hourly count table, full-text table and rewrite row,
 * followed by the indexes and triggers from derived_ddl. Every statement uses IF NOT EXISTS or OR
 * IGNORE, so reopening an existing database only adds what is missing. drop_derived_structures and
 * rebuild_derived_structures bracket a bulk load: the first removes the sort indexes and triggers,
 * and the second refills the search index, hourly counts and rewrite number from the rows, then
 * recreates them.
 */
#include "store/schema.h"

#include "store/event_changes.h"
#include "store/host_thresholds.h"
#include "store/time_ordered_id.h"

#include <string>

namespace service::store {
namespace {

// Joins every column's sql_name with ", ", each preceded by prefix: with "new." and columns a, b
// it gives "new.a, new.b"; with no columns it gives an empty string.
std::string joined_columns(const ListTable& table, const std::string& prefix) {
  std::string out;
  for (const auto& column : table.columns) {
    if (!out.empty()) out += ", ";
    out += prefix + column.sql_name;
  }
  return out;
}

// floor(id / ids-per-hour) in SQL, for negative ids too.
std::string hour_expression(const std::string& id) {
  // SQLite integer division truncates toward zero, so a negative id is shifted up by one before
  // dividing and one is taken off after. per_hour is 1024 × 3,600,000 = 3,686,400,000, and id -1
  // gives (0 / per_hour) - 1 = -1, not 0: the same bucket hour_of_id computes, so trigger counts
  // and rebuilt counts agree.
  const std::string per_hour = std::to_string(kIdsPerMillisecond * kMillisecondsPerHour);
  return "(CASE WHEN " + id + " >= 0 THEN " + id + " / " + per_hour + " ELSE (" + id + " + 1) / " + per_hour +
         " - 1 END)";
}

// The list name is spliced into a string literal; the row it updates is inserted by table_ddl, so
// it only has an effect once table_ddl has run for that list.
std::string count_rewrite(const ListTable& table) {
  return "UPDATE " + std::string(kRewritesTable) + " SET n = n + 1 WHERE list = '" + table.name + "';";
}

// id is INTEGER PRIMARY KEY, so it is the rowid and holds the time-ordered ids. The fts5 table is
// external content: it stores only the index and reads column text from the list table, which is
// why the triggers must hand it the old values to remove a row.
std::string table_ddl(const ListTable& table) {
  std::string sql = "CREATE TABLE IF NOT EXISTS " + table.name + " (id INTEGER PRIMARY KEY, timestamp TEXT NOT NULL";
  for (const auto& column : table.columns) sql += ", " + column.sql_name + " TEXT NOT NULL";
  sql += ");\n";
  sql += "CREATE TABLE IF NOT EXISTS " + table.hourly_counts_table() +
         " (hour INTEGER PRIMARY KEY, n INTEGER NOT NULL);\n";
  sql += "CREATE VIRTUAL TABLE IF NOT EXISTS " + table.search_table() + " USING fts5(" + joined_columns(table, "") +
         ", content='" + table.name + "', content_rowid='id', tokenize='trigram case_sensitive 0');\n";
  sql +=
      "CREATE TABLE IF NOT EXISTS " + std::string(kRewritesTable) + " (list TEXT PRIMARY KEY, n INTEGER NOT NULL);\n";
  // OR IGNORE keeps an existing rewrite number when the database is reopened; a new list starts at
  // 0.
  sql += "INSERT OR IGNORE INTO " + std::string(kRewritesTable) + " (list, n) VALUES ('" + table.name + "', 0);\n";
  return sql;
}

// Only columns with a non-empty sort_key get an index, and for each one the index under its former
// name is dropped first.
std::string derived_ddl(const ListTable& table) {
  std::string sql;
  for (const auto& column : table.columns) {
    if (column.sort_key.empty()) continue;
    sql += "DROP INDEX IF EXISTS " + table.former_sort_index(column) + ";\n";
    sql += "CREATE INDEX IF NOT EXISTS " + table.sort_index(column) + " ON " + table.name + " (" +
           column.sort_expression() + ");\n";
  }
  const std::string search = table.search_table();
  const std::string counts = table.hourly_counts_table();
  const std::string new_values = joined_columns(table, "new.");
  const std::string old_values = joined_columns(table, "old.");
  const std::string names = joined_columns(table, "");
  // The hour row is created on the first insert into that hour; deletes only decrement, so an hour
  // whose rows are all gone keeps a row with n = 0.
  const std::string count_up = "INSERT INTO " + counts + " (hour, n) VALUES (" + hour_expression("new.id") +
                               ", 1) ON CONFLICT (hour) DO UPDATE SET n = n + 1;";
  const std::string count_down = "UPDATE " + counts + " SET n = n - 1 WHERE hour = " + hour_expression("old.id") + ";";
  const std::string index_new =
      "INSERT INTO " + search + " (rowid, " + names + ") VALUES (new.id, " + new_values + ");";
  // Inserting 'delete' into the column named after the fts5 table is fts5's delete command; for
  // external content it needs the values that were indexed, hence old.* rather than a plain
  // DELETE.
  const std::string unindex_old = "INSERT INTO " + search + " (" + search + ", rowid, " + names +
                                  ") VALUES ('delete', old.id, " + old_values + ");";
  sql += "CREATE TRIGGER IF NOT EXISTS " + table.name + "_after_insert AFTER INSERT ON " + table.name + " BEGIN " +
         index_new + " " + count_up + " END;\n";
  sql += "CREATE TRIGGER IF NOT EXISTS " + table.name + "_after_delete AFTER DELETE ON " + table.name + " BEGIN " +
         unindex_old + " " + count_down + " END;\n";
  sql += "CREATE TRIGGER IF NOT EXISTS " + table.name + "_after_update AFTER UPDATE ON " + table.name + " BEGIN " +
         unindex_old + " " + count_down + " " + index_new + " " + count_up + " END;\n";
  // Separate triggers, so that databases made before them gain them when opened.
  const std::string rewrite = " BEGIN " + count_rewrite(table) + " END;\n";
  // The trigger runs after the row is in the table, so max(id) already includes new.id. An append
  // after the newest row has new.id equal to the max and leaves the number alone, while an insert
  // behind an existing newer row raises it.
  sql += "CREATE TRIGGER IF NOT EXISTS " + table.name + "_rewrite_on_insert AFTER INSERT ON " + table.name +
         " WHEN new.id < (SELECT max(id) FROM " + table.name + ")" + rewrite;
  sql += "CREATE TRIGGER IF NOT EXISTS " + table.name + "_rewrite_on_delete AFTER DELETE ON " + table.name + rewrite;
  sql += "CREATE TRIGGER IF NOT EXISTS " + table.name + "_rewrite_on_update AFTER UPDATE ON " + table.name + rewrite;
  return sql;
}

// CHECK (id = 1) allows a single row, and the INSERT OR IGNORE creates it with the defaults only
// when absent, so readers can rely on row 1 existing.
constexpr const char* kConfigurationDdl = R"sql(
CREATE TABLE IF NOT EXISTS configuration (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    email TEXT NOT NULL DEFAULT '',
    phone_number TEXT NOT NULL DEFAULT '',
    telegram_bot_token TEXT NOT NULL DEFAULT '',
    telegram_chat_id TEXT NOT NULL DEFAULT '',
    max_failed_logins INTEGER NOT NULL DEFAULT 5,
    max_file_deletes INTEGER NOT NULL DEFAULT 20,
    max_file_creates INTEGER NOT NULL DEFAULT 50,
    max_file_modifies INTEGER NOT NULL DEFAULT 100
);
INSERT OR IGNORE INTO configuration (id) VALUES (1);
)sql";

// Where each source has read up to, written in the transaction of the events it produced.
constexpr const char* kSourceCursorsDdl = R"sql(
CREATE TABLE IF NOT EXISTS source_cursors (source TEXT PRIMARY KEY, cursor TEXT NOT NULL);
)sql";

// The outbox: one row per alert, written with it, sent by the delivery worker. state: queued, sending, sent or
// failed; rows sent together as one message share a batch.
constexpr const char* kDeliveriesDdl = R"sql(
CREATE TABLE IF NOT EXISTS deliveries (
    id INTEGER PRIMARY KEY,
    alert_id INTEGER NOT NULL,
    channel TEXT NOT NULL,
    hostname TEXT NOT NULL,
    type TEXT NOT NULL,
    created_ms INTEGER NOT NULL,
    state TEXT NOT NULL,
    attempts INTEGER NOT NULL DEFAULT 0,
    next_attempt_ms INTEGER NOT NULL,
    batch INTEGER,
    finished_ms INTEGER,
    reason TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS deliveries_of_alert ON deliveries (alert_id);
CREATE INDEX IF NOT EXISTS deliveries_waiting ON deliveries (state, channel, next_attempt_ms);
CREATE INDEX IF NOT EXISTS deliveries_per_source ON deliveries (hostname, type, created_ms);
CREATE INDEX IF NOT EXISTS deliveries_finished ON deliveries (channel, finished_ms) WHERE state = 'sent';
-- A server's retry-after holds its whole channel, across restarts too.
CREATE TABLE IF NOT EXISTS channel_pauses (channel TEXT PRIMARY KEY, until_ms INTEGER NOT NULL);
)sql";

}  // namespace

// A file counts as new only when user_version is 0 and sqlite_schema lists nothing; any other file
// must already carry kSchemaVersion. A fresh file passes, a version-1 file passes, and a non-empty
// file at version 0 is refused.
void create_schema(Connection& connection) {
  Transaction transaction(connection);
  auto version_query = connection.prepare("PRAGMA user_version");
  version_query.step();
  const auto version = version_query.integer(0);
  version_query.run();
  auto tables_query = connection.prepare("SELECT count(*) FROM sqlite_schema");
  tables_query.step();
  const bool empty_file = tables_query.integer(0) == 0;
  tables_query.run();
  if (version != kSchemaVersion && !(version == 0 && empty_file)) {
    throw DatabaseError("the database has layout version " + std::to_string(version) + ", this program uses " +
                        std::to_string(kSchemaVersion) + "; use another --db file");
  }
  connection.execute(kConfigurationDdl);
  connection.execute(kSourceCursorsDdl);
  connection.execute(kDeliveriesDdl);
  // Added without a version change: databases made before it gain the table when opened.
  create_host_thresholds_table(connection);
  for (const auto* table : all_list_tables()) connection.execute(table_ddl(*table) + derived_ddl(*table));
  // Added without a version change, like the thresholds table.
  add_change_column(connection);
  // Stamped inside the same transaction, so a failure anywhere above rolls back the version
  // together with the tables.
  connection.execute("PRAGMA user_version = " + std::to_string(kSchemaVersion));
  transaction.commit();
}

// Removes the sort indexes and all six triggers but keeps the rows, the search table and the count
// table. Until rebuild_derived_structures runs, writes reach neither the search index, the hourly
// counts nor the rewrite number. The suffixes must match the names derived_ddl creates.
void drop_derived_structures(Connection& connection, const ListTable& table) {
  std::string sql;
  for (const auto& column : table.columns) {
    if (!column.sort_key.empty()) sql += "DROP INDEX IF EXISTS " + table.sort_index(column) + ";\n";
  }
  for (const char* suffix : {"_after_insert", "_after_delete", "_after_update", "_rewrite_on_insert",
                             "_rewrite_on_delete", "_rewrite_on_update"}) {
    sql += "DROP TRIGGER IF EXISTS " + table.name + suffix + ";\n";
  }
  connection.execute(sql);
}

// 'rebuild' makes fts5 reindex every row from the list table. The hourly counts are then
// recomputed with the same hour expression the triggers use, and the rewrite number is raised so
// cached search totals are recounted. derived_ddl recreates the indexes and triggers last, so the
// bulk work runs without them.
void rebuild_derived_structures(Connection& connection, const ListTable& table) {
  const std::string search = table.search_table();
  const std::string counts = table.hourly_counts_table();
  // A large in-memory buffer for the rebuild means far fewer segments to merge (about half the time);
  // row-by-row inserts afterwards go back to the default.
  connection.execute("INSERT INTO " + search + " (" + search +
                     ", rank) VALUES ('hashsize', 67108864);\n"
                     "INSERT INTO " +
                     search + " (" + search +
                     ") VALUES ('rebuild');\n"
                     "INSERT INTO " +
                     search + " (" + search +
                     ", rank) VALUES ('hashsize', 1048576);\n"
                     "DELETE FROM " +
                     counts +
                     ";\n"
                     "INSERT INTO " +
                     counts + " (hour, n) SELECT " + hour_expression("id") + " AS hour, count(*) FROM " + table.name +
                     " GROUP BY hour;\n" + count_rewrite(table) + "\n" + derived_ddl(table));
}

}  // namespace service::store
