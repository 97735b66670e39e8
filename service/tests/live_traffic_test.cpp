/*
 * Runs the demo traffic generator against a temporary database and watches the results through
 * unfiltered list queries. The first test waits, within a bound, until generated bursts have
 * become anomalies, then checks the alert count against the channels the stored contacts allow.
 * The second takes SQLite's write lock from a separate connection for longer than the busy
 * timeout. It expects the generator to report one pause and one resume and then to keep adding
 * events. Messages reach the test through the generator's callback and are collected under a
 * mutex.
 */
#include "demo/live_traffic.h"
#include "store/configuration_store.h"
#include "store/list_query.h"
#include "support/open_database.h"
#include "support/temporary_directory.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

using namespace service;
using namespace std::chrono_literals;

TEST(LiveTraffic, AddsEventsAndTheBurstsItPlaysBecomeAnomaliesWithAlerts) {
  test_support::TemporaryDirectory directory;
  auto opened = test_support::open_database(directory.file("live.db"));
  auto& database = *opened;
  test_support::must(database.write([](store::Connection& c) {
    store::store_contacts(c, {"ops@example.com", "", "1:T", "42"});
  }));
  // Total row count of a list, read through a fresh read with no filters.
  const auto total = [&](const store::ListTable& table) {
    return test_support::must(database.read([&](store::Connection& c) {
      return store::query_list(c, table, {}, store::SearchMethod::full_text_index).total_count;
    }));
  };
  {
    // The enclosing block ends the generator's life before the final counts, so no write can land
    // between them.
    demo::LiveTraffic live(database, 500, 3, [](const std::string& error) { ADD_FAILURE() << error; });
    // Bounded wait, not a timing check: at 500 events a second a burst comes within a second or two.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (total(store::anomalies_table()) == 0 && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    live.stop();
  }
  const auto anomalies = total(store::anomalies_table());
  EXPECT_GT(total(store::events_table()), 0);
  ASSERT_GT(anomalies, 0);
  EXPECT_EQ(total(store::alerts_table()), 2 * anomalies);  // Email and Telegram are configured, SMS is not
}

// Bounded: about fourteen seconds, the busy timeout and a little more.
TEST(LiveTraffic, CarriesOnAfterAnotherProgramHeldTheDatabaseLongerThanTheBusyTimeout) {
  test_support::TemporaryDirectory directory;
  const auto path = directory.file("locked.db");
  auto opened = test_support::open_database(path);
  auto& database = *opened;
  std::mutex messages_mutex;
  std::vector<std::string> messages;
  const auto events = [&] {
    return test_support::must(database.read([&](store::Connection& c) {
      return store::query_list(c, store::events_table(), {}, store::SearchMethod::full_text_index).total_count;
    }));
  };
  demo::LiveTraffic live(database, 50, 4, [&](const std::string& message) {
    std::lock_guard lock(messages_mutex);
    messages.push_back(message);
  });
  // Waits up to two seconds for the first event, so the lock below is taken while the generator is
  // writing.
  for (int i = 0; i < 100 && events() == 0; ++i) std::this_thread::sleep_for(20ms);

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  sqlite3_busy_timeout(other, 5000);  // the live writer may hold the lock this instant
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // Holds the write lock 1.5 s longer than store::kBusyTimeoutMs, so the generator's waiting write
  // runs out its busy timeout and fails.
  std::this_thread::sleep_for(std::chrono::milliseconds(store::kBusyTimeoutMs) + 1500ms);
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);

  const auto after_lock = events();
  // Gives up to three more seconds for ten new events after the lock is released.
  for (int i = 0; i < 150 && events() < after_lock + 10; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_GE(events(), after_lock + 10);
  live.stop();
  std::lock_guard lock(messages_mutex);
  // One blocked period must produce exactly one pause message and one resume, not one message per
  // failed write.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].rfind("live traffic paused: ", 0), 0u) << messages[0];
  EXPECT_EQ(messages[1], "live traffic resumed");
}
