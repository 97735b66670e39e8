#pragma once
// The stand-in's database: one writer connection behind a mutex (SQLite admits one writer at a time) and a
// pool of read-only connections, so list requests never wait for a write in WAL mode.

#include "store/sqlite_connection.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace standin::store {

class Database {
 public:
  // Creates the file (readable by its owner only: it holds the alert contacts) and the schema when missing.
  explicit Database(std::string path);
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  template <class Work>
  decltype(auto) read(Work&& work) {
    Lease lease(*this);
    return work(*lease.connection);
  }

  template <class Work>
  decltype(auto) write(Work&& work) {
    std::lock_guard lock(writer_mutex_);
    return work(*writer_);
  }

  const std::string& path() const { return path_; }

 private:
  struct Lease {
    explicit Lease(Database& database);
    ~Lease();
    Database& database;
    std::unique_ptr<Connection> connection;
  };

  std::string path_;
  std::mutex writer_mutex_;
  std::unique_ptr<Connection> writer_;
  std::mutex readers_mutex_;
  std::vector<std::unique_ptr<Connection>> idle_readers_;
};

}  // namespace standin::store
