// Retention over a real store: what goes and what stays by age and by size, the search index and hourly counts
// left exactly in step with the rows, search totals kept between requests never stale, and the space given back.

#include "store/retention_pass.h"
#include "store/database.h"
#include "store/list_query.h"
#include "store/record_writer.h"
#include "store/search_count_cache.h"
#include "store/time_ordered_id.h"
#include "support/open_database.h"
#include "support/sample_event.h"
#include "support/temporary_directory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

using namespace service;
using test_support::must;

namespace {

constexpr std::int64_t kNowMs = 1765700000000;  // 2025-12-14T08:13:20Z
constexpr std::int64_t kDayMs = store::kMillisecondsPerDay;
constexpr store::BatchTiming kQuick{std::chrono::milliseconds(150), std::chrono::milliseconds(0)};

std::int64_t single_number(store::Database& database, const std::string& sql) {
  return must(database.read([&](store::Connection& c) {
    auto query = c.prepare(sql);
    query.step();
    return query.integer(0);
  }));
}

// Events spread evenly from `first_ms` on, `every_ms` apart; every third one by "alice".
void add_events(store::Database& database, std::int64_t first_ms, std::int64_t every_ms, int count,
                const std::string& message = "session opened") {
  std::vector<store::Event> events;
  for (int i = 0; i < count; ++i) {
    auto event = test_support::event_at(first_ms + i * every_ms, i % 3 == 0 ? "alice" : "bob");
    event.message = message + " #" + std::to_string(i);
    events.push_back(std::move(event));
  }
  must(database.write([&](store::Connection& c) {
    store::Transaction transaction(c);
    store::insert_events(c, events);
    transaction.commit();
  }));
}

std::int64_t search_total(store::Database& database, const std::string& search, store::SearchCountCache* cache) {
  store::ListRequest request;
  request.search = search;
  return must(database.read([&](store::Connection& c) {
    return store::query_list(c, store::events_table(), request, store::SearchMethod::full_text_index, cache)
        .total_count;
  }));
}

// The index, the hourly counts and the rows must agree as if everything had been counted afresh.
void expect_in_step(store::Database& database) {
  for (const auto* table : store::all_list_tables()) {
    SCOPED_TRACE(table->name);
    EXPECT_EQ(single_number(database, "SELECT coalesce(sum(n), 0) FROM " + table->hourly_counts_table()),
              single_number(database, "SELECT count(*) FROM " + table->name));
    // FTS5's own check compares every index entry with the rows of its content table.
    must(database.write([&](store::Connection& c) {
      c.execute("INSERT INTO " + table->search_table() + " (" + table->search_table() + ") VALUES ('integrity-check')");
    }));
  }
  EXPECT_EQ(search_total(database, "alice", nullptr),
            single_number(database, "SELECT count(*) FROM events WHERE username = 'alice'"));
  EXPECT_EQ(single_number(database, "SELECT count(*) FROM events_per_hour WHERE n <= 0"), 0);
}

class RetentionPassTest : public ::testing::Test {
 protected:
  void SetUp() override { database_ = test_support::open_database(directory_.file("store.db")); }

  store::RetentionTally run(const store::RetentionLimits& limits) {
    store::RetentionPass pass(*database_, stopping_, kQuick);
    return must(pass.run(limits));
  }

  test_support::TemporaryDirectory directory_;
  std::unique_ptr<store::Database> database_;
  std::atomic<bool> stopping_{false};
};

TEST_F(RetentionPassTest, EventsPastTheirAgeGoInBatchesWhileAnomaliesAndAlertsStayLonger) {
  // 12,000 events from 100 to 80 days ago, across the 90-day line, more than a few batches' worth.
  add_events(*database_, kNowMs - 100 * kDayMs, 20 * kDayMs / 12'000, 12'000);
  const auto kept_events =
      single_number(*database_, "SELECT count(*) FROM events WHERE id >= " +
                                    std::to_string(store::first_id_of_millisecond(kNowMs - 90 * kDayMs)));
  ASSERT_GT(kept_events, 0);
  ASSERT_LT(kept_events, 12'000);
  std::int64_t old_alert = 0;
  must(database_->write([&](store::Connection& c) {
    for (const std::int64_t days : {400, 100}) {
      store::insert_anomaly(c, {kNowMs - days * kDayMs, "web-01", "FailedLogins", "too many"});
      const auto alert = store::insert_alert(c, {kNowMs - days * kDayMs, "FailedLogins", "email", "web-01", "sent"});
      if (days == 400) old_alert = alert;
    }
    // The outbox rows of the old alert: one sent long ago, one somehow still queued (kept: it is not finished).
    for (const char* state : {"sent", "queued"}) {
      c.prepare(
           "INSERT INTO deliveries (alert_id, channel, hostname, type, created_ms, state, next_attempt_ms) "
           "VALUES (?1, 'email', 'web-01', 'FailedLogins', 0, ?2, 0)")
          .bind(1, old_alert)
          .bind(2, std::string(state))
          .run();
    }
  }));
  // A total kept from before the pass must not survive it.
  store::SearchCountCache cache;
  const auto alice_before = search_total(*database_, "alice", &cache);

  const auto tally = run({kNowMs - 90 * kDayMs, kNowMs - 360 * kDayMs, std::nullopt});

  EXPECT_EQ(tally.events_by_age, 12'000 - kept_events);
  EXPECT_EQ(single_number(*database_, "SELECT count(*) FROM events"), kept_events);
  EXPECT_EQ(single_number(*database_,
                          "SELECT min(id) >= " + std::to_string(store::first_id_of_millisecond(kNowMs - 90 * kDayMs)) +
                              " FROM events"),
            1);
  EXPECT_EQ(tally.anomalies, 1);
  EXPECT_EQ(tally.alerts, 1);
  EXPECT_EQ(tally.deliveries, 1);
  EXPECT_EQ(single_number(*database_, "SELECT count(*) FROM anomalies"), 1);
  EXPECT_EQ(single_number(*database_, "SELECT count(*) FROM alerts"), 1);
  EXPECT_EQ(must(database_->read([](store::Connection& c) {
              auto q = c.prepare("SELECT group_concat(state) FROM deliveries");
              q.step();
              return q.text(0);
            })),
            "queued");

  const auto alice_after = search_total(*database_, "alice", &cache);
  EXPECT_LT(alice_after, alice_before);
  EXPECT_EQ(alice_after, search_total(*database_, "alice", nullptr));
  expect_in_step(*database_);

  // A second pass finds nothing more to do.
  EXPECT_EQ(run({kNowMs - 90 * kDayMs, kNowMs - 360 * kDayMs, std::nullopt}).rows(), 0);
}

TEST_F(RetentionPassTest, AboveTheSizeLimitTheOldestEventsGoUntilTheStoreIsBelowIt) {
  // All within their age; about 30,000 events of a few hundred bytes each.
  add_events(*database_, kNowMs - 5 * kDayMs, 10'000, 30'000, std::string(200, 'x') + " login from 192.0.2.1");
  const auto before = must(store::measure_store(*database_));
  const auto newest = single_number(*database_, "SELECT max(id) FROM events");
  const auto limit = before.used_bytes / 2;

  const auto tally = run({kNowMs - 90 * kDayMs, kNowMs - 360 * kDayMs, limit});

  const auto after = must(store::measure_store(*database_));
  EXPECT_LE(after.used_bytes, limit);
  EXPECT_GT(tally.events_by_size, 0);
  // Down to a little below the limit, not far past it: about 45% of the events stay.
  EXPECT_GT(30'000 - tally.events_by_size, 30'000 * 35 / 100) << tally.events_by_size << " deleted";
  EXPECT_EQ(single_number(*database_, "SELECT count(*) FROM events"), 30'000 - tally.events_by_size);
  EXPECT_EQ(single_number(*database_, "SELECT max(id) FROM events"), newest) << "the newest events stay";
  EXPECT_FALSE(tally.over_size_without_events);
  expect_in_step(*database_);
}

TEST_F(RetentionPassTest, SizeNeverDeletesAnomaliesOrAlertsAndSaysSoWhenNoEventIsLeft) {
  must(database_->write([&](store::Connection& c) {
    store::insert_anomaly(c, {kNowMs - kDayMs, "web-01", "FailedLogins", "too many"});
    store::insert_alert(c, {kNowMs - kDayMs, "FailedLogins", "email", "web-01", "sent"});
  }));
  const auto tally = run({kNowMs - 90 * kDayMs, kNowMs - 360 * kDayMs, 4096});
  EXPECT_TRUE(tally.over_size_without_events);
  EXPECT_EQ(tally.rows(), 0);
  EXPECT_EQ(single_number(*database_, "SELECT count(*) FROM anomalies"), 1);
  EXPECT_EQ(single_number(*database_, "SELECT count(*) FROM alerts"), 1);
}

TEST_F(RetentionPassTest, ANewDatabaseGivesTheFreedSpaceBackToTheFileSystem) {
  add_events(*database_, kNowMs - 200 * kDayMs, 1000, 20'000, std::string(300, 'y'));
  const auto before = must(store::measure_store(*database_));
  ASSERT_TRUE(before.returns_space);

  const auto tally = run({kNowMs - 90 * kDayMs, kNowMs - 360 * kDayMs, std::nullopt});

  EXPECT_EQ(tally.events_by_age, 20'000);
  EXPECT_GT(tally.pages_returned, 0);
  const auto after = must(store::measure_store(*database_));
  EXPECT_LT(after.file_bytes, before.file_bytes / 2);
  EXPECT_EQ(single_number(*database_, "PRAGMA freelist_count"), 0);
}

TEST(RetentionPassOnAnOlderFile, WithoutIncrementalVacuumFreedPagesAreReusedAndStillCountAsFree) {
  // A database made before incremental vacuum was chosen: its file was started without it.
  test_support::TemporaryDirectory directory;
  const auto path = directory.file("older.db");
  {
    store::Connection older(path, store::Connection::Mode::read_write_create);
    older.execute("PRAGMA auto_vacuum = NONE; CREATE TABLE made_before (x); DROP TABLE made_before;");
  }
  auto database = test_support::open_database(path);
  add_events(*database, kNowMs - 200 * kDayMs, 1000, 20'000, std::string(300, 'y'));
  const auto before = must(store::measure_store(*database));
  ASSERT_FALSE(before.returns_space);
  std::atomic<bool> stopping{false};
  store::RetentionPass pass(*database, stopping, kQuick);

  const auto tally = must(pass.run({kNowMs - 90 * kDayMs, kNowMs - 360 * kDayMs, std::nullopt}));

  EXPECT_EQ(tally.events_by_age, 20'000);
  EXPECT_EQ(tally.pages_returned, 0);
  const auto after = must(store::measure_store(*database));
  EXPECT_LT(after.used_bytes, before.used_bytes / 2) << "the size limit counts pages in use only";
  // New rows take the free pages before the file grows again.
  add_events(*database, kNowMs - kDayMs, 1000, 5'000, std::string(300, 'z'));
  EXPECT_EQ(must(store::measure_store(*database)).file_bytes, after.file_bytes);
  expect_in_step(*database);
}

}  // namespace
