// The list engine against a plain reference: every combination of sort key, direction, search, dates and page
// must give the rows and total that filtering and sorting all rows in memory gives.

#include "store/list_query.h"
#include "demo/demo_seeder.h"
#include "store/configuration_store.h"
#include "store/database.h"
#include "store/record_writer.h"
#include "store/time_ordered_id.h"
#include "store/utc_time.h"
#include "support/open_database.h"
#include "support/temporary_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace service;
using store::ListRequest;

namespace {

// Fixed "now" handed to the seeder, and the base of the two extra rows' times.
constexpr std::int64_t seed_now_ms = 1765700000000;  // 2025-12-14T08:13:20Z

// Lower-cases ASCII letters only; the cast to unsigned char keeps UTF-8 bytes such as those in
// Zürich out of the negative range that std::tolower must not receive.
std::string ascii_lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Flips the case of each ASCII letter, giving a host name that differs from the real one only in
// letter case.
std::string swapped_case(std::string text) {
  for (auto& c : text) {
    const auto u = static_cast<unsigned char>(c);
    c = static_cast<char>(std::isupper(u) ? std::tolower(u) : std::toupper(u));
  }
  return text;
}

class ListQueryTest : public ::testing::Test {
 protected:
  // Builds one database shared by every test in the suite: contacts, 4000 seeded events and two
  // hand-written rows. The raw pointers are freed in TearDownTestSuite.
  static void SetUpTestSuite() {
    directory_ = new test_support::TemporaryDirectory();
    database_ = test_support::open_database(directory_->file("lists.db")).release();
    test_support::must(database_->write([](store::Connection& c) {
      // All four contact fields are filled here, and EveryListHasRows then expects three alerts
      // for each anomaly.
      store::store_contacts(c, {"ops@example.com", "+15551234567", "123456:ABC-DEF", "42"});
    }));
    test_support::must(demo::seed_demo(*database_, 4000, seed_now_ms, 7));
    // Rows written one by one after the bulk load, including awkward text, go through the triggers.
    test_support::must(database_->write([](store::Connection& c) {
      // The quote, apostrophe, percent sign, underscore and backslash in this row are the
      // characters SearchTreatsEveryCharacterLiterally searches for.
      store::Event odd;
      odd.unix_ms = seed_now_ms - 1000;
      odd.hostname = "odd-host";
      odd.type = "Login";
      odd.source = "Sec\"urity";
      odd.severity = "info";
      odd.operating_system = "Linux";
      odd.username = "o'brien";
      odd.ip_address = "10.0.0.1";
      odd.city = "Zürich";
      odd.country = "Switzerland";
      odd.message = "100%_done \\ path";
      store::insert_event(c, odd);
      odd.message = "100 percent done";
      store::insert_event(c, odd);  // same millisecond: the next sequence number
    }));
  }
  static void TearDownTestSuite() {
    delete database_;
    delete directory_;
  }

  // Runs one list query on a read connection, through the full-text index unless another method is
  // given.
  store::ListPage run(const store::ListTable& table, const ListRequest& request,
                      store::SearchMethod method = store::SearchMethod::full_text_index) {
    return test_support::must(
        database_->read([&](store::Connection& c) { return store::query_list(c, table, request, method); }));
  }

  // Every row of a table in a single page; this is the input that the reference filters and sorts.
  std::vector<store::ListRow> all_rows(const store::ListTable& table) {
    ListRequest everything;
    everything.page_size = 1'000'000;
    return run(table, everything).rows;
  }

  // Plain in-memory model of a list query. Times are compared as ISO text, so an empty string
  // sorts below every timestamp and '~' above every one. Days cover [first day, last day + 24 h),
  // and instants cover [from, to] with both ends included.
  static store::ListPage reference(std::vector<store::ListRow> rows, const store::ListTable& table,
                                   const ListRequest& request) {
    const auto needle = ascii_lower(request.search);
    const std::string from = request.first_day_ms ? store::iso_utc_millis(*request.first_day_ms) : "";
    const std::string until =
        request.last_day_ms ? store::iso_utc_millis(*request.last_day_ms + store::kMillisecondsPerDay) : "~";
    const std::string after = request.from_ms ? store::iso_utc_millis(*request.from_ms) : "";
    const std::string through = request.to_ms ? store::iso_utc_millis(*request.to_ms) : "~";
    std::size_t host_column = 0;
    while (table.columns[host_column].sql_name != "hostname") ++host_column;
    std::erase_if(rows, [&](const store::ListRow& row) {
      if (row.timestamp < from || row.timestamp >= until) return true;
      if (row.timestamp < after || row.timestamp > through) return true;
      if (request.hostname && row.values[host_column] != *request.hostname) return true;
      // With a search, a row stays when any of its values contains the needle, both lower-cased in
      // ASCII.
      if (needle.empty()) return false;
      return std::none_of(row.values.begin(), row.values.end(), [&](const std::string& value) {
        return ascii_lower(value).find(needle) != std::string::npos;
      });
    });
    std::size_t column = 0;
    if (request.sort_column) {
      while (table.columns[column].sql_name != request.sort_column->sql_name) ++column;
    }
    // Severity by rank, other text without regard to ASCII letter case, time as it is.
    const auto key = [&](const store::ListRow& row) -> std::string {
      if (!request.sort_column) return row.timestamp;
      const auto& value = row.values[column];
      if (request.sort_column->sql_name != "severity") return ascii_lower(value);
      return value == "critical" ? "3" : value == "warning" ? "2" : value == "info" ? "1" : "0";
    };
    // Ties on the key are broken by id in the same direction, so the order is total and page
    // boundaries must match the engine's exactly. For example, in descending order two rows with
    // the same key come id 9 before id 4.
    std::stable_sort(rows.begin(), rows.end(), [&](const store::ListRow& a, const store::ListRow& b) {
      const auto ka = key(a);
      const auto kb = key(b);
      const bool less = ka != kb ? ka < kb : a.id < b.id;
      const bool greater = ka != kb ? ka > kb : a.id > b.id;
      return request.descending ? greater : less;
    });
    store::ListPage page;
    page.total_count = static_cast<std::int64_t>(rows.size());
    // Page 3 of size 10 takes rows 20 to 29; a page past the end is empty, while total_count still
    // holds every match.
    const auto offset = (request.page - 1) * request.page_size;
    for (auto i = offset; i < offset + request.page_size && i < page.total_count; ++i) page.rows.push_back(rows[i]);
    return page;
  }

  static std::vector<std::int64_t> ids(const store::ListPage& page) {
    std::vector<std::int64_t> out;
    for (const auto& row : page.rows) out.push_back(row.id);
    return out;
  }

  static test_support::TemporaryDirectory* directory_;
  static store::Database* database_;
};

test_support::TemporaryDirectory* ListQueryTest::directory_ = nullptr;
store::Database* ListQueryTest::database_ = nullptr;

}  // namespace

TEST_F(ListQueryTest, EveryListHasRows) {
  // 4000 seeded events plus the two rows written in setup.
  EXPECT_EQ(run(store::events_table(), {}).total_count, 4002);
  EXPECT_GT(run(store::anomalies_table(), {}).total_count, 5);
  // Exactly three alerts for each anomaly with the contacts stored in setup.
  EXPECT_EQ(run(store::alerts_table(), {}).total_count, 3 * run(store::anomalies_table(), {}).total_count);
}

TEST_F(ListQueryTest, MatchesTheReferenceForEveryShapeOfRequest) {
  const auto first_day = store::parse_utc_day("2025-12-09").value();
  const auto last_day = store::parse_utc_day("2025-12-11").value();
  // Instants inside hours, so that the hours they cut through must be counted row by row.
  const auto after = first_day + 5 * 3'600'000 + 17 * 60'000 + 123;
  const auto before = last_day + 20 * 3'600'000 + 42 * 60'000 + 7;
  // A host that has rows in every list, and the same name in other letters, which is another host.
  const std::string host = "?";
  const std::string host_in_capitals = "?!";
  struct Filter {
    std::string search;
    std::optional<std::int64_t> from, until;
    std::optional<std::int64_t> after, before;
    std::optional<std::string> hostname;
  };
  const std::vector<Filter> filters{
      {"", {}, {}},
      {"login", {}, {}},
      {"LOGIN", {}, {}},
      {"Lo", {}, {}},
      {"x", {}, {}},
      {"172.16.1.", {}, {}},
      {"", first_day, last_day},
      {"", first_day, {}},
      {"", {}, last_day},
      {"file", first_day, last_day},
      {"Wi", first_day, {}},
      {"%_", {}, {}},
      {"no such text", {}, {}},
      {"", last_day, first_day},  // start after end: nothing, not an error
      // Days of a time zone half an hour off the hour (India): the first and last hours are cut.
      {"", first_day - 1'800'000, last_day - 1'800'000},
      {"login", first_day - 1'800'000, {}},
      {"", {}, {}, after, before},
      {"", {}, {}, after, {}},
      {"", {}, {}, {}, before},
      {"", {}, {}, after, after},
      {"", {}, {}, before, after},  // from after to: nothing, not an error
      {"", first_day, {}, {}, before},
      {"login", {}, {}, after, before},
      {"Wi", {}, {}, after, {}},
      {"", {}, {}, {}, {}, host},
      {"", {}, {}, {}, {}, host_in_capitals},
      {"", first_day, last_day, after, before, host},
      {"file", {}, {}, {}, {}, host},
      {"Lo", {}, {}, after, {}, host},
  };
  // A fixed seed makes the random page sizes, and so any failing case, repeat from run to run.
  std::mt19937 random(3);
  int compared = 0;
  for (const auto* table : store::all_list_tables()) {
    const auto rows = all_rows(*table);
    std::size_t host_column = 0;
    while (table->columns[host_column].sql_name != "hostname") ++host_column;
    // The middle row's host is sure to have rows in this table.
    const auto some_host = rows.at(rows.size() / 2).values[host_column];
    // nullptr stands for the default time order; after it comes every column that has a sort key.
    std::vector<const store::ListColumn*> sorts{nullptr};
    for (const auto& column : table->columns) {
      if (!column.sort_key.empty()) sorts.push_back(&column);
    }
    for (const auto* sort : sorts) {
      for (bool descending : {true, false}) {
        for (const auto& filter : filters) {
          ListRequest request;
          request.sort_column = sort;
          request.descending = descending;
          request.search = filter.search;
          request.first_day_ms = filter.from;
          request.last_day_ms = filter.until;
          request.from_ms = filter.after;
          request.to_ms = filter.before;
          if (filter.hostname == host) request.hostname = some_host;
          if (filter.hostname == host_in_capitals) request.hostname = swapped_case(some_host);
          request.page_size = std::uniform_int_distribution<std::int64_t>(1, 100)(random);
          // The reference total sets the page count. For example, 250 rows at size 97 give a last
          // page of 3, so pages 1, 2, 2, 3 and 4 are checked, the last one beyond the end.
          const auto expected_total = reference(rows, *table, request).total_count;
          const auto last_page =
              std::max<std::int64_t>(1, (expected_total + request.page_size - 1) / request.page_size);
          for (std::int64_t page : {std::int64_t{1}, std::int64_t{2}, last_page / 2 + 1, last_page, last_page + 1}) {
            request.page = page;
            const auto expected = reference(rows, *table, request);
            const auto actual = run(*table, request);
            ASSERT_EQ(actual.total_count, expected.total_count)
                << table->name << " sort " << (sort ? sort->sql_name : "timestamp") << " search '" << filter.search
                << "' host " << request.hostname.value_or("") << " page " << page;
            ASSERT_EQ(ids(actual), ids(expected))
                << table->name << " sort " << (sort ? sort->sql_name : "timestamp") << " desc " << descending
                << " search '" << filter.search << "' page " << page << " size " << request.page_size;
            ++compared;
          }
        }
      }
    }
  }
  // Guards against the loops running over nothing and passing trivially.
  EXPECT_GT(compared, 1000);
}

TEST_F(ListQueryTest, DeepPagesInTimeOrderWalkEveryRowExactlyOnce) {
  const auto rows = all_rows(store::events_table());
  for (bool descending : {true, false}) {
    ListRequest request;
    request.descending = descending;
    request.page_size = 97;  // not a divisor of anything in the data
    std::vector<std::int64_t> walked;
    // Walks pages until the first empty one; joined together, they must equal the reference's full
    // order, so no row is skipped or repeated across page boundaries.
    for (request.page = 1;; ++request.page) {
      const auto page = run(store::events_table(), request);
      if (page.rows.empty()) break;
      for (const auto& row : page.rows) walked.push_back(row.id);
    }
    // Page 1 with a million rows, in default time order and the same direction, with no search or
    // dates.
    EXPECT_EQ(walked, ids(reference(rows, store::events_table(), {1, 1'000'000, nullptr, descending, "", {}, {}})));
  }
}

TEST_F(ListQueryTest, SearchTreatsEveryCharacterLiterally) {
  ListRequest request;
  for (auto method : {store::SearchMethod::full_text_index, store::SearchMethod::plain_scan}) {
    // Each text occurs in the odd rows written in setup, so a literal search must find them and
    // nothing else.
    for (const char* text : {"0%_d", "%_", "done \\ p", "Sec\"ur", "o'brien"}) {
      request.search = text;
      const auto page = run(store::events_table(), request, method);
      EXPECT_GE(page.total_count, 1) << text;
      // Only the odd rows may match, so the first value of every returned row must read odd-host.
      for (const auto& row : page.rows) EXPECT_EQ(row.values[0], "odd-host") << text;
    }
    // None of these texts occurs literally in the data, so any match would mean a character was
    // read as a wildcard or as query syntax by one of the search methods.
    for (const char* text : {"0%%", "%d0", "*", "' OR 1=1 --", "\") OR (\"", "NEAR(a b)", "a AND b"}) {
      request.search = text;
      EXPECT_EQ(run(store::events_table(), request, method).total_count, 0) << text;
    }
  }
}

TEST_F(ListQueryTest, IndexedSearchFoldsCaseBeyondAscii) {
  ListRequest request;
  // Upper-case Ü must find the two rows holding Zürich; ascii_lower cannot fold it, so this case
  // is kept out of the reference comparison.
  request.search = "ZÜRICH";
  EXPECT_EQ(run(store::events_table(), request).total_count, 2);
}

TEST_F(ListQueryTest, IndexAndPlainScanAgreeOnAsciiSearches) {
  for (const char* text : {"fail", "ssh2", "WIN-", "Bucharest", "Administrator", "10.10.4.1"}) {
    ListRequest request;
    request.search = text;
    request.page_size = 50;
    // Both methods must give the same total and the same first 50 ids in the same order.
    const auto indexed = run(store::events_table(), request, store::SearchMethod::full_text_index);
    const auto scanned = run(store::events_table(), request, store::SearchMethod::plain_scan);
    EXPECT_EQ(indexed.total_count, scanned.total_count) << text;
    EXPECT_EQ(ids(indexed), ids(scanned)) << text;
  }
}
