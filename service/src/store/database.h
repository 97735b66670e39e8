#pragma once
// The service's database: one writer connection behind a mutex (SQLite admits one writer at a time) and a
// pool of read-only connections, so list requests never wait for a write in WAL mode.
// This is the store's one error boundary: the SQLite layer below reports failures by DatabaseError, and open,
// read and write hand them on as values.

#include "store/query_budget.h"
#include "store/sqlite_connection.h"

#include <qw/result.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace service::store {

class Database {
 public:
  // Creates the file (readable by its owner only: it holds the alert contacts) and the schema when missing.
  static qw::Result<std::unique_ptr<Database>> open(std::string path);
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Runs work on a read-only connection; its value, or what went wrong in the database. With a budget the work
  // stops when the budget is exhausted (budget->stopped says why).
  template <class Work, class Value = std::invoke_result_t<Work&, Connection&>>
  qw::Result<Value> read(Work&& work, QueryBudget* budget = nullptr) {
    return guarded<Value>([&] {
      Lease lease(*this);
      Watch watch(*lease.connection, budget);
      return work(*lease.connection);
    });
  }

  // Runs work on the writer connection. With a budget, waiting for the write lock (this process's or another
  // program's) ends at its deadline with a failure and nothing written.
  template <class Work, class Value = std::invoke_result_t<Work&, Connection&>>
  qw::Result<Value> write(Work&& work, QueryBudget* budget = nullptr) {
    std::set<std::string> news;
    auto written = guarded<Value>([&] {
      std::unique_lock lock(writer_mutex_, std::defer_lock);
      if (budget == nullptr) {
        lock.lock();
      } else if (!lock.try_lock_until(budget->deadline)) {
        budget->stopped = QueryBudget::Stop::out_of_time;
        throw DatabaseError("the database was busy with another write until the request's deadline");
      }
      LockWait wait(*writer_, budget);
      writer_->take_news();  // what a failed write announced was never written
      if constexpr (std::is_void_v<Value>) {
        work(*writer_);
        news = writer_->take_news();
        checkpoint_if_due(budget);
      } else {
        auto value = work(*writer_);
        news = writer_->take_news();
        checkpoint_if_due(budget);
        return value;
      }
    });
    // Outside the writer's lock, so a listener may write in turn.
    for (const auto& item : news) tell_listeners(item);
    return written;
  }

  using Listener = std::function<void(const std::string& news)>;
  // Hears, on the writing thread, each piece of news a write on this database announced (Connection::announce),
  // once that write's work has returned, until the Listening is destroyed.
  class Listening {
   public:
    Listening(Database& database, std::uint64_t id) : database_(&database), id_(id) {}
    Listening(const Listening&) = delete;
    Listening& operator=(const Listening&) = delete;
    // Once this returns, the listener is not called again.
    ~Listening();

   private:
    Database* database_;
    std::uint64_t id_;
  };
  [[nodiscard]] std::unique_ptr<Listening> listen(Listener listener);

  const std::string& path() const { return path_; }

  // Gives back the page caches' unused memory, for example once a large backlog has been written.
  void release_memory();

 private:
  explicit Database(std::string path);

  template <class Value, class Step>
  static qw::Result<Value> guarded(Step&& step) {
    try {
      if constexpr (std::is_void_v<Value>) {
        step();
        return {};
      } else {
        return step();
      }
    } catch (const DatabaseError& error) {
      return qw::fail(error.what());
    }
  }

  struct Lease {
    explicit Lease(Database& database);
    ~Lease();
    Database& database;
    std::unique_ptr<Connection> connection;
  };

  // Stops a read's statements once its budget is exhausted.
  struct Watch {
    Watch(Connection& connection, QueryBudget* budget);
    ~Watch();
    Connection& connection;
  };

  // Ends the writer's wait for another program's lock at the budget's deadline.
  struct LockWait {
    LockWait(Connection& connection, QueryBudget* budget);
    ~LockWait();
    Connection& connection;
    bool bounded;
  };

  // Readers that overlap without pause keep the write-ahead log from ever being reset by SQLite's own passive
  // checkpoints, so it grows without bound; a periodic RESTART checkpoint waits for the readers of the moment
  // and lets the next write start the log afresh, and the journal size limit truncates it then.
  void checkpoint_if_due(const QueryBudget* budget);

  void tell_listeners(const std::string& news);

  std::string path_;
  std::mutex listeners_mutex_;
  std::uint64_t next_listener_ = 0;
  std::map<std::uint64_t, Listener> listeners_;
  std::timed_mutex writer_mutex_;
  std::chrono::steady_clock::time_point last_checkpoint_ = std::chrono::steady_clock::now();
  std::unique_ptr<Connection> writer_;
  std::mutex readers_mutex_;
  std::vector<std::unique_ptr<Connection>> idle_readers_;
};

}  // namespace service::store
