#include "store/event_changes.h"

namespace service::store {

void add_change_column(Connection& connection) {
  auto columns = connection.prepare("SELECT count(*) FROM pragma_table_info('events') WHERE name = ?1");
  columns.bind(1, kChangeColumn);
  columns.step();
  const bool present = columns.integer(0) > 0;
  columns.run();
  if (!present) connection.execute("ALTER TABLE events ADD COLUMN " + std::string(kChangeColumn) + " TEXT");
}

std::map<std::int64_t, std::string> event_changes(Connection& connection, const std::vector<std::int64_t>& ids) {
  std::map<std::int64_t, std::string> changes;
  if (ids.empty()) return changes;
  std::string placeholders;
  // Numbered placeholders: three ids give "?1, ?2, ?3", bound in the same order below.
  for (std::size_t i = 0; i < ids.size(); ++i) placeholders += (i == 0 ? "?" : ", ?") + std::to_string(i + 1);
  // Rows whose change text is empty are left out, and ids not found are simply absent from the
  // map.
  auto query = connection.prepare("SELECT id, " + std::string(kChangeColumn) + " FROM events WHERE id IN (" +
                                  placeholders + ") AND " + kChangeColumn + " <> ''");
  for (std::size_t i = 0; i < ids.size(); ++i) query.bind(static_cast<int>(i) + 1, ids[i]);
  while (query.step()) changes.emplace(query.integer(0), query.text(1));
  return changes;
}

}  // namespace service::store
