#include "store/database.h"

#include "store/private_files.h"
#include "store/schema.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace service::store {
namespace {

// The write-ahead log is cut back to this size after each checkpoint that restarts it.
constexpr std::int64_t kJournalSizeLimit = 4 * 1024 * 1024;
constexpr auto kCheckpointInterval = std::chrono::seconds(1);
// How long a checkpoint waits for the readers of the moment before it gives up until the next one.
constexpr int kCheckpointWaitMs = 1000;

// No memory-mapped reads: a database file cut short while mapped kills the process with SIGBUS, where a read()
// reports an error the request can answer.
void tune_reader(Connection& connection) { connection.execute("PRAGMA mmap_size = 0; PRAGMA cache_size = -16384;"); }

// Virtual machine steps between two looks at the budget.
constexpr int kStepsBetweenChecks = 1000;

int on_progress(void* budget) { return static_cast<QueryBudget*>(budget)->exhausted() ? 1 : 0; }

int on_busy(void* budget, int) {
  if (static_cast<QueryBudget*>(budget)->exhausted()) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return 1;
}

}  // namespace

Database::Database(std::string path) : path_(std::move(path)) {}

Database::Listening::~Listening() {
  std::lock_guard lock(database_->listeners_mutex_);
  database_->listeners_.erase(id_);
}

std::unique_ptr<Database::Listening> Database::listen(Listener listener) {
  std::lock_guard lock(listeners_mutex_);
  const auto id = next_listener_++;
  listeners_.emplace(id, std::move(listener));
  return std::make_unique<Listening>(*this, id);
}

void Database::tell_listeners(const std::string& news) {
  std::lock_guard lock(listeners_mutex_);
  for (const auto& [id, listener] : listeners_) listener(news);
}

qw::Result<std::unique_ptr<Database>> Database::open(std::string path) {
  std::unique_ptr<Database> database(new Database(std::move(path)));
  if (auto made = make_private_directories(database->path_); !made) return qw::fail(made.error().message);
  auto opened = guarded<void>([&] {
    if (auto made = create_private_file_if_missing(database->path_); !made) throw DatabaseError(made.error().message);
    if (auto kept = make_database_files_private(database->path_); !kept) throw DatabaseError(kept.error().message);
    database->writer_ = std::make_unique<Connection>(database->path_, Connection::Mode::read_write_create);
    // Before the first table: only a new file can take incremental vacuum, which lets retention give deleted
    // rows' pages back to the file system. Older files keep reusing their free pages for new rows.
    database->writer_->execute(
        "PRAGMA auto_vacuum = INCREMENTAL; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA cache_size = "
        "-65536; "
        "PRAGMA journal_size_limit = " +
        std::to_string(kJournalSizeLimit) + ";");
    create_schema(*database->writer_);
  });
  if (!opened) return qw::fail(opened.error().message);
  // Also after opening: WAL mode has made its side files by now.
  if (auto kept = make_database_files_private(database->path_); !kept) return qw::fail(kept.error().message);
  return database;
}

void Database::checkpoint_if_due(const QueryBudget* budget) {
  const auto now = std::chrono::steady_clock::now();
  if (now - last_checkpoint_ < kCheckpointInterval) return;
  // A write that must answer by a deadline does not wait past it for readers.
  auto wait_ms = kCheckpointWaitMs;
  if (budget != nullptr) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(budget->deadline - now).count();
    wait_ms = static_cast<int>(std::clamp<std::int64_t>(left, 0, kCheckpointWaitMs));
    if (wait_ms == 0) return;
  }
  last_checkpoint_ = now;
  // Busy (a reader stayed too long, or another process writes): the next one tries again.
  sqlite3_busy_timeout(writer_->handle(), wait_ms);
  sqlite3_wal_checkpoint_v2(writer_->handle(), nullptr, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
  sqlite3_busy_timeout(writer_->handle(), kBusyTimeoutMs);
}

void Database::release_memory() {
  {
    std::lock_guard lock(writer_mutex_);
    sqlite3_db_release_memory(writer_->handle());
  }
  std::lock_guard lock(readers_mutex_);
  for (const auto& reader : idle_readers_) sqlite3_db_release_memory(reader->handle());
}

Database::~Database() {
  std::lock_guard lock(readers_mutex_);
  idle_readers_.clear();
}

Database::Watch::Watch(Connection& connection, QueryBudget* budget) : connection(connection) {
  if (budget != nullptr) sqlite3_progress_handler(connection.handle(), kStepsBetweenChecks, &on_progress, budget);
}

Database::Watch::~Watch() { sqlite3_progress_handler(connection.handle(), 0, nullptr, nullptr); }

Database::LockWait::LockWait(Connection& connection, QueryBudget* budget)
    : connection(connection), bounded(budget != nullptr) {
  if (bounded) sqlite3_busy_handler(connection.handle(), &on_busy, budget);
}

Database::LockWait::~LockWait() {
  if (bounded) sqlite3_busy_timeout(connection.handle(), kBusyTimeoutMs);
}

Database::Lease::Lease(Database& database) : database(database) {
  {
    std::lock_guard lock(database.readers_mutex_);
    if (!database.idle_readers_.empty()) {
      connection = std::move(database.idle_readers_.back());
      database.idle_readers_.pop_back();
    }
  }
  if (!connection) {
    connection = std::make_unique<Connection>(database.path_, Connection::Mode::read_only);
    tune_reader(*connection);
  }
}

Database::Lease::~Lease() {
  std::lock_guard lock(database.readers_mutex_);
  database.idle_readers_.push_back(std::move(connection));
}

}  // namespace service::store
