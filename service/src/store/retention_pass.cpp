/*
 * Deletes rows past their limits in batches, each one its own short write. run sets the order:
 * events by age, events by size, anomalies, alerts, finished deliveries, then empty hourly counts
 * and giving pages back. batch_rows_ lives for the whole pass, so a size that adjust_batch learns
 * on one table carries over to the next. Every loop checks stopping_ before each batch, and
 * measure_store is also used by the keeper for its status.
 */
#include "store/retention_pass.h"

#include "store/time_ordered_id.h"

#include <algorithm>
#include <limits>
#include <thread>

namespace service::store {
namespace {

// Batches start at 1000 rows, and adjust_batch keeps them between 100 and 5000.
constexpr std::int64_t kFirstBatchRows = 1000;
constexpr std::int64_t kFewestBatchRows = 100;
constexpr std::int64_t kMostBatchRows = 5000;
// Each round of size deletion estimates from the bytes per event; a few rounds correct the estimate.
constexpr int kSizeRounds = 3;
// Deleting down to a little below the limit, so that the next hour's events do not cross it again at once.
constexpr std::int64_t kSizeTargetPercent = 90;
// Pages that one incremental_vacuum write gives back to the file system.
constexpr std::int64_t kPagesPerVacuumStep = 2048;
// A deleted row stays in the search index as a delete mark until the segments holding both are merged; after
// deleting for size, merging in steps this large, up to the budget per round, lets the index shrink as well.
constexpr std::int64_t kPagesPerMergeStep = 500;
// Pages begin at 0 and rise by 500 while below 65,536, so a round makes at most 132 merge steps.
constexpr std::int64_t kMergePagesPerRound = 65'536;

std::int64_t pragma_value(Connection& connection, const char* pragma) {
  auto query = connection.prepare(std::string("PRAGMA ") + pragma);
  query.step();
  return query.integer(0);
}

std::int64_t event_count(Connection& connection) {
  // Summing the per-hour counts gives the event total without reading the events table.
  auto query = connection.prepare("SELECT coalesce(sum(n), 0) FROM " + events_table().hourly_counts_table());
  query.step();
  return query.integer(0);
}

}  // namespace

qw::Result<StoreSize> measure_store(Database& database) {
  return database.read([](Connection& connection) {
    const auto page_size = pragma_value(connection, "page_size");
    const auto pages = pragma_value(connection, "page_count");
    const auto free_pages = pragma_value(connection, "freelist_count");
    // Free pages count toward the file but not toward use: 4096-byte pages, 1000 pages and 100
    // free give 3,686,400 used and 4,096,000 in the file. An auto_vacuum of 2 means incremental
    // mode.
    return StoreSize{(pages - free_pages) * page_size, pages * page_size, pragma_value(connection, "auto_vacuum") == 2};
  });
}

RetentionPass::RetentionPass(Database& database, const std::atomic<bool>& stopping, BatchTiming timing)
    : database_(database), stopping_(stopping), timing_(timing), batch_rows_(kFirstBatchRows) {}

void RetentionPass::pause() const { std::this_thread::sleep_for(timing_.pause); }

// With a 150 ms goal, a 400 ms batch halves the size (1000 to 500) and a 60 ms batch doubles it
// (1000 to 2000), always within 100 to 5000.
void RetentionPass::adjust_batch(std::chrono::steady_clock::duration took) {
  if (took > 2 * timing_.batch_goal) {
    batch_rows_ = std::max(kFewestBatchRows, batch_rows_ / 2);
  } else if (took < timing_.batch_goal / 2) {
    batch_rows_ = std::min(kMostBatchRows, batch_rows_ * 2);
  }
}

qw::Result<std::int64_t> RetentionPass::delete_oldest(const ListTable& table, std::int64_t below_id,
                                                      std::int64_t most) {
  // Oldest first by id, which is time order: a pass stopped half way leaves no gap in the middle of a list.
  const std::string sql = "DELETE FROM " + table.name + " WHERE id IN (SELECT id FROM " + table.name +
                          " WHERE id < ?1 ORDER BY id LIMIT ?2)";
  std::int64_t deleted = 0;
  while (deleted < most && !stopping_.load()) {
    // The last batch is cut to what is left of `most`.
    const auto rows = std::min(batch_rows_, most - deleted);
    const auto started = std::chrono::steady_clock::now();
    auto batch = database_.write([&](Connection& connection) {
      Transaction transaction(connection);
      connection.prepare(sql).bind(1, below_id).bind(2, rows).run();
      // sqlite3_changes64 counts the rows this DELETE removed, not the rows its triggers changed.
      const auto changed = sqlite3_changes64(connection.handle());
      transaction.commit();
      return static_cast<std::int64_t>(changed);
    });
    if (!batch) return qw::fail(batch.error().message);
    deleted += *batch;
    // A short batch means no rows remain below below_id, so the loop ends without a pause.
    if (*batch < rows) break;
    // Only full batches adjust the size, since a short one took less time because rows ran out.
    adjust_batch(std::chrono::steady_clock::now() - started);
    pause();
  }
  return deleted;
}

// Batches here are always kMostBatchRows and are never timed. Only 'sent' and 'failed' rows go, so
// a pending delivery stays however old its alert is.
qw::Result<std::int64_t> RetentionPass::delete_finished_deliveries(std::int64_t below_alert_id) {
  std::int64_t deleted = 0;
  while (!stopping_.load()) {
    auto batch = database_.write([&](Connection& connection) {
      connection
          .prepare(
              "DELETE FROM deliveries WHERE id IN (SELECT id FROM deliveries WHERE alert_id < ?1 AND state IN "
              "('sent', 'failed') LIMIT ?2)")
          .bind(1, below_alert_id)
          .bind(2, kMostBatchRows)
          .run();
      return static_cast<std::int64_t>(sqlite3_changes64(connection.handle()));
    });
    if (!batch) return qw::fail(batch.error().message);
    deleted += *batch;
    // A short batch means nothing eligible is left.
    if (*batch < kMostBatchRows) break;
    pause();
  }
  return deleted;
}

qw::Status RetentionPass::merge_search_index(const ListTable& table) {
  // This is the FTS5 'merge' command, with a budget of kPagesPerMergeStep pages per step.
  const std::string merge = "INSERT INTO " + table.search_table() + " (" + table.search_table() +
                            ", rank) VALUES ('merge', -" + std::to_string(kPagesPerMergeStep) + ")";
  for (std::int64_t pages = 0; pages < kMergePagesPerRound && !stopping_.load(); pages += kPagesPerMergeStep) {
    auto step = database_.write([&](Connection& connection) {
      // The difference in total changes counts every row the merge wrote into the index's own
      // tables.
      const auto before = sqlite3_total_changes64(connection.handle());
      connection.execute(merge);
      return sqlite3_total_changes64(connection.handle()) - before;
    });
    if (!step) return qw::fail(step.error().message);
    // Fewer than two changes: nothing was left to merge.
    if (*step < 2) break;
    pause();
  }
  return {};
}

qw::Status RetentionPass::delete_by_size(std::int64_t max_bytes, RetentionTally& tally) {
  // Starting at the maximum stops the first round from being taken as "did not shrink".
  std::int64_t previous_used = std::numeric_limits<std::int64_t>::max();
  for (int round = 0; round < kSizeRounds && !stopping_.load(); ++round) {
    const auto size = measure_store(database_);
    if (!size) return qw::fail(size.error().message);
    // Should the index not have shrunk with the rows (its merge budget spent), a further round would delete
    // more than the limit asks for.
    if (size->used_bytes <= max_bytes || size->used_bytes >= previous_used) return {};
    previous_used = size->used_bytes;
    const auto events = database_.read(event_count);
    if (!events) return qw::fail(events.error().message);
    if (*events == 0) {
      tally.over_size_without_events = true;
      return {};
    }
    // Dividing first keeps large limits from overflowing: a limit of 100,000,000 gives a target of
    // 90,000,000.
    const auto target = max_bytes / 100 * kSizeTargetPercent;
    const auto per_event = std::max<std::int64_t>(1, size->used_bytes / *events);
    const auto excess = size->used_bytes - target;
    // Rounding up: 120,000,000 used bytes over 1,000,000 events is 120 per event; the
    // 30,000,000-byte excess gives 250,000 events, at most every event there is.
    const auto wanted = std::min(*events, (excess + per_event - 1) / per_event);
    // The largest id sets no age bound, so only the oldest rows are picked.
    const auto deleted = delete_oldest(events_table(), std::numeric_limits<std::int64_t>::max(), wanted);
    if (!deleted) return qw::fail(deleted.error().message);
    tally.events_by_size += *deleted;
    // Merging before the next round's measurement lets it see the index shrink as well.
    if (auto merged = merge_search_index(events_table()); !merged) return qw::fail(merged.error().message);
  }
  return {};
}

qw::Status RetentionPass::drop_empty_hours(const ListTable& table) {
  return database_.write([&](Connection& connection) {
    // Hours whose count has fallen to zero or below after the deletes are dropped.
    connection.prepare("DELETE FROM " + table.hourly_counts_table() + " WHERE n <= 0").run();
  });
}

qw::Result<std::int64_t> RetentionPass::return_free_pages() {
  std::int64_t returned = 0;
  while (!stopping_.load()) {
    auto step = database_.write([](Connection& connection) {
      // Outside incremental mode nothing can be given back, so the loop ends on its first step.
      if (pragma_value(connection, "auto_vacuum") != 2) return std::int64_t{0};
      const auto before = pragma_value(connection, "freelist_count");
      if (before == 0) return std::int64_t{0};
      connection.execute("PRAGMA incremental_vacuum(" + std::to_string(kPagesPerVacuumStep) + ")");
      // Pages freed by this step; zero ends the loop.
      return before - pragma_value(connection, "freelist_count");
    });
    if (!step) return qw::fail(step.error().message);
    if (*step <= 0) break;
    returned += *step;
    pause();
  }
  return returned;
}

qw::Result<RetentionTally> RetentionPass::run(const RetentionLimits& limits) {
  RetentionTally tally;
  const auto all = std::numeric_limits<std::int64_t>::max();
  // Rows with ids below the first id of the cutoff millisecond go, so rows from that millisecond
  // on are kept.
  const auto events_below = first_id_of_millisecond(limits.events_before_ms);
  const auto records_below = first_id_of_millisecond(limits.records_before_ms);

  // Age comes first, so the size rounds measure a store already without its expired events.
  auto by_age = delete_oldest(events_table(), events_below, all);
  if (!by_age) return qw::fail(by_age.error().message);
  tally.events_by_age = *by_age;
  if (limits.max_bytes) {
    if (auto sized = delete_by_size(*limits.max_bytes, tally); !sized) return qw::fail(sized.error().message);
  }
  auto anomalies = delete_oldest(anomalies_table(), records_below, all);
  if (!anomalies) return qw::fail(anomalies.error().message);
  tally.anomalies = *anomalies;
  auto alerts = delete_oldest(alerts_table(), records_below, all);
  if (!alerts) return qw::fail(alerts.error().message);
  tally.alerts = *alerts;
  auto deliveries = delete_finished_deliveries(records_below);
  if (!deliveries) return qw::fail(deliveries.error().message);
  tally.deliveries = *deliveries;

  // Empty hours can only appear after deletes, so a pass that deleted nothing skips this.
  if (tally.rows() > 0) {
    for (const auto* table : all_list_tables()) {
      if (auto dropped = drop_empty_hours(*table); !dropped) return qw::fail(dropped.error().message);
    }
  }
  // Runs even when nothing was deleted, so free pages left behind earlier are still given back.
  auto returned = return_free_pages();
  if (!returned) return qw::fail(returned.error().message);
  tally.pages_returned = *returned;
  return tally;
}

}  // namespace service::store
