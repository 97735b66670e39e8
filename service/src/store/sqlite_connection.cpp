/*
 * Connection opens the file, caches one prepared statement per SQL text for its lifetime and
 * finalizes them all when destroyed. Statement borrows a cached handle and resets it when
 * destroyed, so the next prepare of the same text starts clean. Transaction and ReadSnapshot begin
 * only when the connection is in autocommit mode, and roll back in their destructors unless
 * committed. Failures become DatabaseError.
 */
#include "store/sqlite_connection.h"

namespace service::store {

void throw_database_error(sqlite3* db, const std::string& what) {
  std::string message = what;
  if (db != nullptr) {
    message += ": ";
    message += sqlite3_errmsg(db);
    const int code = sqlite3_extended_errcode(db);
    // The low byte of an extended code is its primary code, so every CORRUPT or NOTADB variant
    // matches; the short read is matched exactly.
    if ((code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB || code == SQLITE_IOERR_SHORT_READ) {
      message += " (the database file is damaged or was cut short while in use)";
    }
  }
  throw DatabaseError(message);
}

// The source's stmt_ is nulled so its destructor does not reset a statement now used here.
Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }

// Reset, not finalize, because the handle belongs to the connection's cache; two live Statements
// for the same SQL text share one handle.
Statement::~Statement() {
  if (stmt_ != nullptr) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
}

Statement& Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) throw_database_error(db_, "bind");
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so value need not outlive the call.
  if (sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
    throw_database_error(db_, "bind");
  }
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw_database_error(db_, "step");
}

void Statement::run() {
  while (step()) {}
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

// SQL NULL and an empty string both come back empty; is_null tells them apart.
std::string Statement::text(int column) const {
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (data == nullptr) return {};
  return std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

Connection::Connection(const std::string& path, Mode mode) {
  const int flags = SQLITE_OPEN_NOMUTEX |
                    (mode == Mode::read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    // sqlite3_open_v2 can hand back a handle even on failure, and it must still be closed; a null
    // handle means none could be allocated.
    std::string message = "cannot open database " + path + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
    sqlite3_close(db_);
    db_ = nullptr;
    throw DatabaseError(message);
  }
  sqlite3_extended_result_codes(db_, 1);
  // Readers and the writer wait for each other briefly instead of failing with SQLITE_BUSY.
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
}

Connection::~Connection() {
  // Statements are finalized before closing, since sqlite3_close refuses while prepared statements
  // remain.
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  sqlite3_close(db_);
}

Statement Connection::prepare(const std::string& sql) {
  auto found = cache_.find(sql);
  if (found == cache_.end()) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
        SQLITE_OK) {
      throw_database_error(db_, "prepare");
    }
    found = cache_.emplace(sql, stmt).first;
  }
  return Statement(db_, found->second);
}

void Connection::execute(const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : sqlite3_errmsg(db_);
    sqlite3_free(error);
    throw DatabaseError("execute: " + message);
  }
}

Transaction::Transaction(Connection& connection) : connection_(connection) {
  // Inside a transaction already open, this one is part of it: the outer one commits or rolls back.
  open_ = sqlite3_get_autocommit(connection_.handle()) != 0;
  if (open_) connection_.execute("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
  if (open_) sqlite3_exec(connection_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

// open_ is cleared only after COMMIT succeeds; if it throws, the destructor still rolls back.
void Transaction::commit() {
  if (open_) connection_.execute("COMMIT");
  open_ = false;
}

ReadSnapshot::ReadSnapshot(Connection& connection) : connection_(connection) {
  if (sqlite3_get_autocommit(connection_.handle()) != 0) {
    // A plain BEGIN is deferred, so the snapshot is fixed at the first read rather than here.
    connection_.execute("BEGIN");
    began_ = true;
  }
}

ReadSnapshot::~ReadSnapshot() {
  // Nothing was written, so ending it either way is the same; ROLLBACK cannot fail for a busy lock.
  if (began_) sqlite3_exec(connection_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace service::store
