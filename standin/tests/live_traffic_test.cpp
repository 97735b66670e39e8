/*
 * Runs the live traffic demo against a fresh database and checks that it writes events, that its
 * bursts become anomalies, and that each anomaly raises one alert per configured channel. It polls
 * until an anomaly appears or twenty seconds pass, then stops the demo and checks the totals.
 */
#include "demo/live_traffic.h"
#include "store/configuration_store.h"
#include "store/list_query.h"
#include "support/open_database.h"
#include "support/temporary_directory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace standin;

TEST(LiveTraffic, AddsEventsAndTheBurstsItPlaysBecomeAnomaliesWithAlerts) {
  test_support::TemporaryDirectory directory;
  auto opened = test_support::open_database(directory.file("live.db"));
  auto& database = *opened;
  test_support::must(database.write([](store::Connection& c) {
    store::store_contacts(c, {"ops@example.com", "", "1:T", "42"});
  }));
  // Counts a whole list with an empty query through the full-text index, in a separate read on
  // each call.
  const auto total = [&](const store::ListTable& table) {
    return test_support::must(database.read([&](store::Connection& c) {
      return store::query_list(c, table, {}, store::SearchMethod::full_text_index).total_count;
    }));
  };
  {
    demo::LiveTraffic live(database, 500, 3, [](const std::string& error) { ADD_FAILURE() << error; });
    // Bounded wait, not a timing check: at 500 events a second a burst comes within a second or two.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (total(store::anomalies_table()) == 0 && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Stopping first keeps the totals below from changing between assertions.
    live.stop();
  }
  const auto anomalies = total(store::anomalies_table());
  EXPECT_GT(total(store::events_table()), 0);
  // ASSERT, because with no anomalies the alert check would pass trivially as zero equals zero.
  ASSERT_GT(anomalies, 0);
  EXPECT_EQ(total(store::alerts_table()), 2 * anomalies);  // Email and Telegram are configured, SMS is not
}
