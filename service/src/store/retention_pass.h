#pragma once
// One pass of retention over the store: events past their age, then the oldest events while the database is
// above its size limit, then anomalies and alerts past their (longer) age, and the space freed given back.
// Rows go in small batches, each its own short write through Database::write, with a pause between them, so
// that ingest and the console's writes never wait behind more than one batch. The delete triggers keep the
// search index, the hourly counts and the lists' rewrite numbers (which the search totals kept between
// requests depend on) in step with every batch.

#include "store/database.h"
#include "store/list_table.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace service::store {

struct RetentionLimits {
  std::int64_t events_before_ms = 0;   // events older than this go
  std::int64_t records_before_ms = 0;  // anomalies and alerts older than this go
  std::optional<std::int64_t> max_bytes;
};

struct RetentionTally {
  std::int64_t events_by_age = 0;
  std::int64_t events_by_size = 0;
  std::int64_t anomalies = 0;
  std::int64_t alerts = 0;
  std::int64_t deliveries = 0;  // outbox rows of deleted alerts, finished long ago
  std::int64_t pages_returned = 0;
  bool over_size_without_events = false;  // above the limit, and no event left to delete

  std::int64_t rows() const { return events_by_age + events_by_size + anomalies + alerts + deliveries; }
};

struct StoreSize {
  std::int64_t used_bytes = 0;  // pages in use; free pages do not count against the limit
  std::int64_t file_bytes = 0;
  bool returns_space = false;  // incremental auto-vacuum: free pages can be cut from the file
};

qw::Result<StoreSize> measure_store(Database& database);

struct BatchTiming {
  // A batch is sized to take about this long; between batches the writer is left alone for the pause.
  std::chrono::milliseconds batch_goal{150};
  std::chrono::milliseconds pause{50};
};

class RetentionPass {
 public:
  // stopping: looked at between batches; a pass stopped half way has deleted whole batches only.
  RetentionPass(Database& database, const std::atomic<bool>& stopping, BatchTiming timing = {});

  qw::Result<RetentionTally> run(const RetentionLimits& limits);

 private:
  // Deletes up to `most` of the oldest rows with an id below `below_id`; how many went.
  qw::Result<std::int64_t> delete_oldest(const ListTable& table, std::int64_t below_id, std::int64_t most);
  qw::Result<std::int64_t> delete_finished_deliveries(std::int64_t below_alert_id);
  qw::Status merge_search_index(const ListTable& table);
  qw::Status delete_by_size(std::int64_t max_bytes, RetentionTally& tally);
  qw::Status drop_empty_hours(const ListTable& table);
  qw::Result<std::int64_t> return_free_pages();
  void adjust_batch(std::chrono::steady_clock::duration took);
  void pause() const;

  Database& database_;
  const std::atomic<bool>& stopping_;
  BatchTiming timing_;
  std::int64_t batch_rows_;
};

}  // namespace service::store
