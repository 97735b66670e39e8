/*
 * Seeds an empty database with the demo week and checks the result by paging through every stored
 * event. Each timestamp must fall in the seed span ending at the given now, and the newest must be
 * within the last hour. Hosts, systems, severities and event types must be varied, and the first
 * page of anomalies must hold at least two kinds. A second seeding of the now filled database must
 * add no events.
 */
#include "demo/demo_seeder.h"
#include "store/list_query.h"
#include "store/utc_time.h"
#include "support/open_database.h"
#include "support/temporary_directory.h"

#include <gtest/gtest.h>

#include <set>

using namespace service;

TEST(DemoSeeder, FillsAWeekEndingNowWithVariedEventsAndRealBursts) {
  test_support::TemporaryDirectory directory;
  auto opened = test_support::open_database(directory.file("seed.db"));
  auto& database = *opened;
  const std::int64_t now = 1765700000000;
  // The result is unwrapped with value(); the summary's event, anomaly and alert counts are what
  // the three checks below compare.
  const auto summary = demo::seed_demo(database, demo::kDemoEventCount, now, 11).value();
  EXPECT_EQ(summary.events, 5000);
  EXPECT_GE(summary.anomalies, 5);
  EXPECT_EQ(summary.alerts, 0);  // no contacts configured yet

  store::ListRequest all;
  all.page_size = 100;
  std::set<std::string> hosts, severities, types, systems;
  test_support::must(database.read([&](store::Connection& c) {
    // Pages are numbered from 1, and the loop stops at the first empty page, so every event is
    // visited however many pages the seed produced.
    for (all.page = 1;; ++all.page) {
      const auto page = store::query_list(c, store::events_table(), all, store::SearchMethod::full_text_index);
      if (page.rows.empty()) break;
      for (const auto& row : page.rows) {
        // Columns are read by position. The test takes 0 as the host, 1 as the type, 4 as the
        // severity and 7 as the operating system, matching the sets they fill.
        hosts.insert(row.values[0]);
        types.insert(row.values[1]);
        severities.insert(row.values[4]);
        systems.insert(row.values[7]);
        ASSERT_GE(row.timestamp, store::iso_utc_millis(now - demo::kSeedSpanMs));
        ASSERT_LE(row.timestamp, store::iso_utc_millis(now));
      }
    }
    store::ListRequest newest;
    newest.page_size = 1;
    // A request with only a page size of 1 returns a single row. The check below treats it as the
    // newest, so it relies on the list's default order putting the latest event first.
    const auto last = store::query_list(c, store::events_table(), newest, store::SearchMethod::full_text_index);
    EXPECT_GE(last.rows.at(0).timestamp, store::iso_utc_millis(now - 3600 * 1000));  // the week ends now
    store::ListRequest first_anomalies;
    first_anomalies.page_size = 100;
    const auto anomalies =
        store::query_list(c, store::anomalies_table(), first_anomalies, store::SearchMethod::full_text_index);
    std::set<std::string> kinds;
    for (const auto& row : anomalies.rows) kinds.insert(row.values[1]);
    EXPECT_GE(kinds.size(), 2u);
  }));
  EXPECT_EQ(hosts.size(), 12u);
  EXPECT_EQ(systems, (std::set<std::string>{"Linux", "Windows"}));
  EXPECT_EQ(severities, (std::set<std::string>{"critical", "info", "warning"}));
  for (const char* type : {"Login", "Failed Login", "File Create", "File Delete", "File Modify"}) {
    EXPECT_TRUE(types.count(type)) << type;
  }

  // A second seeding leaves a database with events alone.
  EXPECT_EQ(demo::seed_demo(database, demo::kDemoEventCount, now, 12)->events, 0);
}
