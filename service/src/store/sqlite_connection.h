#pragma once
// Thin RAII layer over the SQLite C API: one connection, prepared statements cached per connection,
// errors turned into exceptions. A connection is used by one thread at a time.

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace service::store {

// How long a connection waits for another's lock before reporting SQLITE_BUSY.
inline constexpr int kBusyTimeoutMs = 10000;

class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept;
  ~Statement();  // resets and clears bindings; the statement itself stays cached

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::string_view value);

  // Steps once: true while a row is available.
  bool step();
  // Runs to completion (for statements that return no rows).
  void run();

  std::int64_t integer(int column) const;
  std::string text(int column) const;
  bool is_null(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

class Connection {
 public:
  enum class Mode { read_write_create, read_only };

  Connection(const std::string& path, Mode mode);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Prepared once per distinct SQL text and reused.
  Statement prepare(const std::string& sql);
  // For DDL and pragmas; may hold several statements.
  void execute(const std::string& sql);

  sqlite3* handle() const { return db_; }

  // News of this write for other parts of the process (for example that a delivery was queued); the database
  // passes it on once the write's work has returned (Database::listen).
  void announce(std::string news) { news_.insert(std::move(news)); }
  std::set<std::string> take_news() { return std::exchange(news_, {}); }

 private:
  sqlite3* db_ = nullptr;
  std::map<std::string, sqlite3_stmt*, std::less<>> cache_;
  std::set<std::string> news_;
};

// Begins IMMEDIATE (takes the write lock up front, so a transaction never fails half way on a busy lock);
// rolls back unless committed. Inside an open transaction it joins that one.
class Transaction {
 public:
  explicit Transaction(Connection& connection);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  void commit();

 private:
  Connection& connection_;
  bool open_ = true;
};

// A read transaction: every statement inside it sees the same snapshot, so a total and the page it belongs to
// agree while writes go on. Does nothing inside a transaction already open; ends when destroyed.
class ReadSnapshot {
 public:
  explicit ReadSnapshot(Connection& connection);
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;
  ~ReadSnapshot();

 private:
  Connection& connection_;
  bool began_ = false;
};

[[noreturn]] void throw_database_error(sqlite3* db, const std::string& what);

}  // namespace service::store
