#pragma once
// Keeps the store within its retention settings: a pass when the service starts and then every interval, on a
// thread of its own (never inside a request). Says what is kept, and what the last pass did or what went wrong,
// through the publish callback (the status board); logs each pass that deleted something, by counts only.

#include "store/database.h"
#include "store/retention_pass.h"
#include "store/store_settings.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace service::store {

class RetentionKeeper {
 public:
  using Clock = std::function<std::int64_t()>;  // Unix milliseconds
  using Log = std::function<void(const std::string&)>;
  using Publish = std::function<void(nlohmann::json)>;

  RetentionKeeper(Database& database, StoreSettings settings, Clock now_ms, Log log, Publish publish,
                  std::chrono::milliseconds interval = std::chrono::hours(1), BatchTiming timing = {});
  RetentionKeeper(const RetentionKeeper&) = delete;
  RetentionKeeper& operator=(const RetentionKeeper&) = delete;
  ~RetentionKeeper();

  void start();
  // Ends a pass under way after its current batch.
  void stop();

 private:
  void loop();
  void run_pass();
  void publish_status();

  Database& database_;
  StoreSettings settings_;
  Clock now_ms_;
  Log log_;
  Publish publish_;
  std::chrono::milliseconds interval_;
  BatchTiming timing_;

  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;

  // Only the keeper's thread touches these.
  RetentionTally deleted_since_start_;
  std::optional<std::int64_t> last_run_ms_;
  bool running_ = false;
  std::string problem_;
};

}  // namespace service::store
