// Batches of events: the ids they get beside rows already stored, that the derived structures (search index,
// hourly counts) follow them, and that a batch that fails leaves nothing behind for the next one.

#include "store/record_writer.h"
#include "store/list_query.h"
#include "store/list_table.h"
#include "store/time_ordered_id.h"
#include "support/open_database.h"
#include "support/sample_event.h"
#include "support/temporary_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace service;

namespace {

constexpr std::int64_t t0 = 1765700000000;  // 2025-12-14T08:13:20Z

std::int64_t id_of(std::int64_t unix_ms, std::int64_t sequence) {
  return store::first_id_of_millisecond(unix_ms) + sequence;
}

std::vector<store::Event> events_at(const std::vector<std::int64_t>& times, const std::string& username) {
  std::vector<store::Event> out;
  for (auto ms : times) out.push_back(test_support::event_at(ms, username));
  return out;
}

std::vector<store::ListRow> rows_of(store::Database& database, const std::string& search = "") {
  store::ListRequest request;
  request.page_size = 100;
  request.descending = false;
  request.search = search;
  return test_support::must(database.read([&](store::Connection& c) {
           return store::query_list(c, store::events_table(), request, store::SearchMethod::full_text_index);
         }))
      .rows;
}

struct IdCase {
  const char* name;
  std::vector<std::int64_t> stored;  // times of rows already in the list, written one by one
  std::vector<std::int64_t> batch;   // times of the batch, in the order given
  std::vector<std::int64_t> expected_ids;
};

TEST(RecordWriterTest, BatchIdsFollowTimeAndNeverCollideWithStoredRows) {
  const std::vector<IdCase> cases = {
      {"empty list, one millisecond", {}, {t0, t0, t0}, {id_of(t0, 0), id_of(t0, 1), id_of(t0, 2)}},
      {"newer than everything stored", {t0}, {t0 + 5, t0 + 9}, {id_of(t0 + 5, 0), id_of(t0 + 9, 0)}},
      {"same millisecond as a stored row", {t0, t0}, {t0, t0 + 1}, {id_of(t0, 2), id_of(t0 + 1, 0)}},
      {"older than stored rows, out of order",
       {t0 + 100},
       {t0 + 50, t0 - 7, t0 + 50, t0 + 100},
       {id_of(t0 + 50, 0), id_of(t0 - 7, 0), id_of(t0 + 50, 1), id_of(t0 + 100, 1)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TemporaryDirectory directory;
    auto database = test_support::open_database(directory.file("batch.db"));
    test_support::must(database->write([&](store::Connection& connection) {
      for (const auto& event : events_at(c.stored, "stored")) store::insert_event(connection, event);
      store::Transaction transaction(connection);
      store::insert_events(connection, events_at(c.batch, "batched"));
      transaction.commit();
    }));
    std::vector<std::int64_t> batch_ids;
    for (const auto& row : rows_of(*database, "batched")) batch_ids.push_back(row.id);
    auto expected = c.expected_ids;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(batch_ids, expected);
    // The search index and the hourly counts saw every row: the unfiltered total is the row count.
    EXPECT_EQ(rows_of(*database).size(), c.stored.size() + c.batch.size());
  }
}

TEST(RecordWriterTest, AFailedBatchLeavesNothingAndTheNextBatchHoldsOnlyItsOwnRows) {
  test_support::TemporaryDirectory directory;
  auto database = test_support::open_database(directory.file("batch.db"));
  // 1,025 events in one millisecond cannot all have an id of that millisecond.
  const std::vector<std::int64_t> too_many(store::kIdsPerMillisecond + 1, t0);
  const auto failed = database->write([&](store::Connection& connection) {
    store::Transaction transaction(connection);
    store::insert_events(connection, events_at(too_many, "overflow"));
    transaction.commit();
  });
  EXPECT_FALSE(failed);
  test_support::must(database->write([&](store::Connection& connection) {
    store::Transaction transaction(connection);
    store::insert_events(connection, events_at({t0 + 1, t0 + 2}, "after"));
    transaction.commit();
  }));
  const auto rows = rows_of(*database);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, id_of(t0 + 1, 0));
  EXPECT_EQ(rows[1].id, id_of(t0 + 2, 0));
  EXPECT_TRUE(rows_of(*database, "overflow").empty());
}

}  // namespace
