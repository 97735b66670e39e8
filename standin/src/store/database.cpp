/*
 * Opens the SQLite store. The file is created with owner-only permissions if missing, the writer
 * connection is switched to WAL and the schema is created. Readers come from a pool: a lease takes
 * an idle connection or opens a new read-only one, and returns it to the pool when the lease ends.
 * Failures during open are turned into a Result by guarded.
 */
#include "store/database.h"

#include "store/schema.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace standin::store {
namespace {

void create_private_file_if_missing(const std::string& path) {
  // O_EXCL leaves an existing file and its permissions untouched; a new file gets 0600, less any
  // umask bits.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
  } else if (errno != EEXIST) {
    throw DatabaseError("cannot create database " + path + ": " + std::strerror(errno));
  }
}

void tune_reader(Connection& connection) {
  // A negative cache_size is in KiB, so each reader gets 16 MiB of cache, with up to 4 GiB
  // memory-mapped.
  connection.execute("PRAGMA mmap_size = 4294967296; PRAGMA cache_size = -16384;");
}

}  // namespace

Database::Database(std::string path) : path_(std::move(path)) {}

qw::Result<std::unique_ptr<Database>> Database::open(std::string path) {
  std::unique_ptr<Database> database(new Database(std::move(path)));
  auto opened = guarded<void>([&] {
    create_private_file_if_missing(database->path_);
    database->writer_ = std::make_unique<Connection>(database->path_, Connection::Mode::read_write_create);
    // WAL lets readers proceed during a write. The writer's cache is 64 MiB.
    database->writer_->execute("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA cache_size = -65536;");
    create_schema(*database->writer_);
  });
  if (!opened) return qw::fail(opened.error().message);
  return database;
}

Database::~Database() {
  std::lock_guard lock(readers_mutex_);
  idle_readers_.clear();
}

Database::Lease::Lease(Database& database) : database(database) {
  {
    // Only the pool access is locked. Opening a new connection happens outside the lock, so it
    // does not stall other leases.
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

// Every leased connection, new or reused, goes back to the pool.
Database::Lease::~Lease() {
  std::lock_guard lock(database.readers_mutex_);
  database.idle_readers_.push_back(std::move(connection));
}

}  // namespace standin::store
