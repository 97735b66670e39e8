/*
 * Runs retention passes on a thread of its own and reports on them. start publishes a first
 * status, then starts loop, which runs one pass, waits out the interval or a stop, and repeats.
 * Each pass builds its limits from the clock and the settings and hands the deletion to a
 * RetentionPass that shares stopping_, so stop() ends a pass after its current batch. The pass's
 * tally is added to the running totals, logged when rows went, and published with the oldest row
 * times and the store size.
 */
#include "store/retention_keeper.h"

#include "store/time_ordered_id.h"
#include "store/utc_time.h"

#include <array>
#include <cstdio>

namespace service::store {
namespace {

// The time of a list's oldest row, or null when it is empty.
nlohmann::json oldest_of(Connection& connection, const ListTable& table) {
  // Ids are time-ordered, so the smallest id is the oldest row, and millisecond_of_id turns it
  // back into its time.
  auto query = connection.prepare("SELECT min(id) FROM " + table.name);
  query.step();
  if (query.is_null(0)) return nullptr;
  return iso_utc_millis(millisecond_of_id(query.integer(0)));
}

std::string megabytes(std::int64_t bytes) {
  char text[32];
  // Decimal megabytes: 2,500,000 bytes gives "2.5 MB".
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

}  // namespace

RetentionKeeper::RetentionKeeper(Database& database, StoreSettings settings, Clock now_ms, Log log, Publish publish,
                                 std::chrono::milliseconds interval, BatchTiming timing)
    : database_(database),
      settings_(settings),
      now_ms_(std::move(now_ms)),
      log_(std::move(log)),
      publish_(std::move(publish)),
      interval_(interval),
      timing_(timing) {}

RetentionKeeper::~RetentionKeeper() { stop(); }

void RetentionKeeper::start() {
  publish_status();
  thread_ = std::thread([this] { loop(); });
}

void RetentionKeeper::stop() {
  {
    // Setting the flag under the mutex means loop cannot test the predicate, miss the notify and
    // then sleep a full interval.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // The joinable check lets stop run before start, or twice when the destructor follows an
  // explicit stop.
  if (thread_.joinable()) thread_.join();
}

void RetentionKeeper::loop() {
  // The first pass runs at once on start; later ones follow each wait.
  while (!stopping_.load()) {
    run_pass();
    std::unique_lock lock(mutex_);
    // The predicate ends the wait early on stop and sends a spurious wakeup back to sleep.
    wake_.wait_for(lock, interval_, [this] { return stopping_.load(); });
  }
}

void RetentionKeeper::run_pass() {
  running_ = true;
  publish_status();
  const auto started = std::chrono::steady_clock::now();
  const auto now = now_ms_();
  // Each cutoff is now minus the days in milliseconds; with retention_days 30 the event cutoff is
  // now minus 2,592,000,000.
  const RetentionLimits limits{now - settings_.retention_days * kMillisecondsPerDay,
                               now - static_cast<std::int64_t>(settings_.record_retention_days()) * kMillisecondsPerDay,
                               settings_.max_bytes};
  RetentionPass pass(database_, stopping_, timing_);
  const auto tally = pass.run(limits);
  running_ = false;
  last_run_ms_ = now;
  // A failed pass adds nothing to the totals but still counts as the last run, and its error
  // becomes the published problem.
  if (!tally) {
    problem_ = "the last retention pass failed: " + tally.error().message;
    log_("retention: " + problem_);
    publish_status();
    return;
  }
  // A successful pass clears an earlier problem, which the size warning may then replace.
  problem_.clear();
  if (tally->over_size_without_events) {
    problem_ = "the database is above store.maxBytes with no events left to delete; anomalies and alerts are kept " +
               std::to_string(settings_.record_retention_days()) + " days whatever their size";
  }
  deleted_since_start_.events_by_age += tally->events_by_age;
  deleted_since_start_.events_by_size += tally->events_by_size;
  deleted_since_start_.anomalies += tally->anomalies;
  deleted_since_start_.alerts += tally->alerts;
  deleted_since_start_.deliveries += tally->deliveries;
  deleted_since_start_.pages_returned += tally->pages_returned;
  // Only a pass that deleted something is logged; if measuring the size fails, the size clause is
  // left off.
  if (tally->rows() > 0) {
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char took[32];
    std::snprintf(took, sizeof took, "%.1f s", seconds);
    const auto size = measure_store(database_);
    log_("retention: deleted " + std::to_string(tally->events_by_age) + " events older than " +
         std::to_string(settings_.retention_days) + " days, " + std::to_string(tally->events_by_size) +
         " oldest events over store.maxBytes, " + std::to_string(tally->anomalies) + " anomalies and " +
         std::to_string(tally->alerts) + " alerts older than " + std::to_string(settings_.record_retention_days()) +
         " days in " + took + (size ? "; the database now uses " + megabytes(size->used_bytes) : std::string()));
  }
  if (!problem_.empty()) log_("retention: " + problem_);
  publish_status();
}

void RetentionKeeper::publish_status() {
  nlohmann::json status = {
      {"events",
       {{"days", settings_.retention_days},
        {"maxBytes", settings_.max_bytes ? nlohmann::json(*settings_.max_bytes) : nlohmann::json(nullptr)},
        {"deletedSinceStart", deleted_since_start_.events_by_age + deleted_since_start_.events_by_size}}},
      {"anomalies",
       {{"days", settings_.record_retention_days()}, {"deletedSinceStart", deleted_since_start_.anomalies}}},
      {"alerts", {{"days", settings_.record_retention_days()}, {"deletedSinceStart", deleted_since_start_.alerts}}},
      {"running", running_},
      {"lastRun", last_run_ms_ ? nlohmann::json(iso_utc_millis(*last_run_ms_)) : nlohmann::json(nullptr)},
  };
  const auto oldest = database_.read([](Connection& connection) {
    return std::array{oldest_of(connection, events_table()), oldest_of(connection, anomalies_table()),
                      oldest_of(connection, alerts_table())};
  });
  // When the read fails, the status goes out without any "oldest" fields.
  if (oldest) {
    status["events"]["oldest"] = (*oldest)[0];
    status["anomalies"]["oldest"] = (*oldest)[1];
    status["alerts"]["oldest"] = (*oldest)[2];
  }
  // When measuring fails, the status goes out without the size fields.
  if (const auto size = measure_store(database_)) {
    status["databaseBytes"] = size->used_bytes;
    status["fileBytes"] = size->file_bytes;
    status["freedSpace"] = size->returns_space ? "returned to the file system" : "reused inside the database file";
  }
  if (!problem_.empty()) status["problem"] = problem_;
  publish_(std::move(status));
}

}  // namespace service::store
