/*
 * Reads and writes one cursor per source in the source_cursors table.
 */
#include "sources/journal/journal_cursor_store.h"

namespace service::sources::journal {

std::optional<std::string> load_cursor(store::Connection& connection, const std::string& source) {
  auto query = connection.prepare("SELECT cursor FROM source_cursors WHERE source = ?1");
  query.bind(1, source);
  // No row yet means the source has no saved position.
  if (!query.step()) return std::nullopt;
  return query.text(0);
}

void save_cursor(store::Connection& connection, const std::string& source, const std::string& cursor) {
  // Upsert on source: a second save replaces the cursor instead of adding a row.
  connection
      .prepare(
          "INSERT INTO source_cursors (source, cursor) VALUES (?1, ?2) "
          "ON CONFLICT (source) DO UPDATE SET cursor = excluded.cursor")
      .bind(1, source)
      .bind(2, cursor)
      .run();
}

}  // namespace service::sources::journal
