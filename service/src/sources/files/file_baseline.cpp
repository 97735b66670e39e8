/*
 * Keeps the baseline in two SQLite tables: file_baseline has one row per path with the seven
 * kColumns values, and file_baseline_roots has one completeness flag per watched root. Each
 * function prepares, binds and runs its own statement on the connection it is given, so the caller
 * decides which transaction they share. Subtree queries pick out a path and everything under it
 * with a range on the text primary key.
 */
#include "sources/files/file_baseline.h"

namespace service::sources::files {
namespace {

constexpr const char* kColumns = "size, mtime_ns, ctime_ns, mode, uid, gid, hash";

// Reads seven columns from index first onwards, in kColumns order, into FileState's fields in
// their declared order, leaving device and inode at 0. baseline_row passes 0; baseline_rows_under
// passes 1 because its column 0 is the path.
FileState state_from(store::Statement& row, int first) {
  return {row.integer(first),     row.integer(first + 1), row.integer(first + 2), row.integer(first + 3),
          row.integer(first + 4), row.integer(first + 5), row.text(first + 6)};
}

// The paths strictly below path lie between these two ('/' + 1 is '0'); for the root itself, every other path.
struct Subtree {
  std::string after;
  std::string before;
};
// Example: /etc gives "/etc/" and "/etc0". /etc/passwd lies between them. /etc-old falls outside
// because '-' sorts before '/', and /etcetera falls outside because 'e' sorts after '0'. This
// relies on SQLite's default byte-wise text comparison.
Subtree below(const std::string& path) {
  // For "/", the general form would give "//" and "/0", which shuts out paths such as /etc. The
  // root instead takes everything after "/" and before "0".
  if (path == "/") return {"/", "0"};
  return {path + "/", path + "0"};
}

}  // namespace

void create_baseline_table(store::Connection& connection) {
  connection.execute(
      "CREATE TABLE IF NOT EXISTS file_baseline (path TEXT PRIMARY KEY, size INTEGER NOT NULL, "
      "mtime_ns INTEGER NOT NULL, ctime_ns INTEGER NOT NULL, mode INTEGER NOT NULL, uid INTEGER NOT NULL, "
      "gid INTEGER NOT NULL, hash TEXT NOT NULL) WITHOUT ROWID");
  connection.execute(
      "CREATE TABLE IF NOT EXISTS file_baseline_roots (root TEXT PRIMARY KEY, complete INTEGER NOT NULL) "
      "WITHOUT ROWID");
}

std::optional<FileState> baseline_row(store::Connection& connection, const std::string& path) {
  auto query = connection.prepare(std::string("SELECT ") + kColumns + " FROM file_baseline WHERE path = ?1");
  query.bind(1, path);
  if (!query.step()) return std::nullopt;
  return state_from(query, 0);
}

std::map<std::string, FileState> baseline_rows_under(store::Connection& connection, const std::string& root) {
  std::map<std::string, FileState> rows;
  auto query = connection.prepare(std::string("SELECT path, ") + kColumns +
                                  " FROM file_baseline WHERE path = ?1 OR (path > ?2 AND path < ?3)");
  const auto subtree = below(root);
  query.bind(1, root).bind(2, subtree.after).bind(3, subtree.before);
  while (query.step()) rows.emplace(query.text(0), state_from(query, 1));
  return rows;
}

bool baseline_has_rows_under(store::Connection& connection, const std::string& root) {
  // LIMIT 1 stops at the first match, since only existence matters.
  auto query = connection.prepare("SELECT 1 FROM file_baseline WHERE path = ?1 OR (path > ?2 AND path < ?3) LIMIT 1");
  const auto subtree = below(root);
  query.bind(1, root).bind(2, subtree.after).bind(3, subtree.before);
  return query.step();
}

bool baseline_complete(store::Connection& connection, const std::string& root) {
  auto query = connection.prepare("SELECT complete FROM file_baseline_roots WHERE root = ?1");
  query.bind(1, root);
  // A stored mark decides. Only a root with no mark falls back to whether it has rows.
  if (query.step()) return query.integer(0) != 0;
  return baseline_has_rows_under(connection, root);
}

// INSERT OR REPLACE keeps a single mark per root: the latest one written.
void mark_baseline(store::Connection& connection, const std::string& root, bool complete) {
  connection.prepare("INSERT OR REPLACE INTO file_baseline_roots (root, complete) VALUES (?1, ?2)")
      .bind(1, root)
      .bind(2, static_cast<std::int64_t>(complete ? 1 : 0))
      .run();
}

void put_baseline_row(store::Connection& connection, const std::string& path, const FileState& state) {
  connection
      .prepare(std::string("INSERT OR REPLACE INTO file_baseline (path, ") + kColumns +
               ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
      .bind(1, path)
      .bind(2, state.size)
      .bind(3, state.mtime_ns)
      .bind(4, state.ctime_ns)
      .bind(5, state.mode)
      .bind(6, state.uid)
      .bind(7, state.gid)
      .bind(8, state.hash)
      .run();
}

void delete_baseline_row(store::Connection& connection, const std::string& path) {
  connection.prepare("DELETE FROM file_baseline WHERE path = ?1").bind(1, path).run();
}

void delete_baseline_tree(store::Connection& connection, const std::string& path) {
  const auto subtree = below(path);
  connection.prepare("DELETE FROM file_baseline WHERE path = ?1 OR (path > ?2 AND path < ?3)")
      .bind(1, path)
      .bind(2, subtree.after)
      .bind(3, subtree.before)
      .run();
}

void move_baseline_tree(store::Connection& connection, const std::string& from, const std::string& to) {
  // Clears the destination first, since rows already at to would collide on the primary key with
  // the moved ones.
  delete_baseline_tree(connection, to);
  const auto subtree = below(from);
  // substr is 1-based, so position from.size() + 1 keeps what follows the old prefix. Example:
  // from /a/b (size 4) and to /x turn /a/b/c into "/x" || substr('/a/b/c', 5) = /x/c, and /a/b
  // itself into /x.
  connection
      .prepare("UPDATE file_baseline SET path = ?4 || substr(path, ?5) WHERE path = ?1 OR (path > ?2 AND path < ?3)")
      .bind(1, from)
      .bind(2, subtree.after)
      .bind(3, subtree.before)
      .bind(4, to)
      .bind(5, static_cast<std::int64_t>(from.size() + 1))
      .run();
}

}  // namespace service::sources::files
