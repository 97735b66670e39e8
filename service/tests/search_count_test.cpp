// Search totals kept between requests must stay exact through every kind of write: the cached total plus the
// matches above it, or a full recount when rows at or below it may have changed.

#include "store/database.h"
#include "store/list_query.h"
#include "store/record_writer.h"
#include "store/search_count_cache.h"
#include "store/time_ordered_id.h"
#include "store/utc_time.h"
#include "support/http_expectations.h"
#include "support/open_database.h"
#include "support/running_service.h"
#include "support/sample_event.h"
#include "support/temporary_directory.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace service;

namespace {

// The 200 rows from SetUp start 36 hours before this and are 20 minutes apart. The last one (i =
// 199) lands 36h − 36h + 3980 min, which is 30h20m after it.
constexpr std::int64_t start_ms = 1765700000000;  // 2025-12-14T08:13:20Z
constexpr std::int64_t hour_ms = store::kMillisecondsPerHour;

using test_support::event_at;

// One request form. The optional day bounds are copied unchanged into ListRequest, so an empty
// optional leaves that side of the range open.
struct Shape {
  std::string search;
  std::optional<std::int64_t> first_day_ms, last_day_ms;
};

// "alice" goes through the trigram index, "ce" (too short for trigrams) through the scan; the date ranges end
// before the newest rows, start inside them, or are open.
const std::vector<Shape> shapes{
    {"alice", {}, {}},
    {"ce", {}, {}},
    {"alice", start_ms - store::kMillisecondsPerDay, start_ms - store::kMillisecondsPerDay},
    {"alice", start_ms, {}},
    {"ce", {}, start_ms - store::kMillisecondsPerDay},
};

class SearchCountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database_ = test_support::open_database(directory_.file("counts.db"));
    test_support::must(database_->write([&](store::Connection& c) {
      for (int i = 0; i < 200; ++i) {
        // Every third row (i = 0, 3, …, 198) is by "alice", which gives 67 alice rows and 133 bob
        // rows.
        store::insert_event(c, event_at(start_ms - 36 * hour_ms + i * 20 * 60'000, i % 3 == 0 ? "alice" : "bob"));
      }
    }));
    // This is 40 minutes after the newest row. Cases that do `newest_ms_ += 1000` therefore always
    // land after every stored row, and the value keeps growing across cases.
    newest_ms_ = start_ms + 31 * hour_ms;  // just after the last row above
  }

  // Passing a null cache forces a fresh count, and the tests use that as the exact reference.
  // Passing a cache exercises the kept-total path under test.
  std::int64_t total(const Shape& shape, store::SearchCountCache* cache) {
    store::ListRequest request;
    request.search = shape.search;
    request.first_day_ms = shape.first_day_ms;
    request.last_day_ms = shape.last_day_ms;
    return test_support::must(database_->read([&](store::Connection& c) {
      return store::query_list(c, store::events_table(), request, store::SearchMethod::full_text_index, cache)
          .total_count;
    }));
  }

  std::int64_t newest_id() { return newest_of(""); }
  std::int64_t newest_of(const std::string& username) { return id_of("max", username); }
  std::int64_t oldest_of(const std::string& username) { return id_of("min", username); }

  // `?1 IN ('', username)` makes an empty name match every row, so newest_id() is the largest id
  // in the table. The aggregate is pasted into the SQL text, and its only callers pass "max" or
  // "min".
  std::int64_t id_of(const std::string& aggregate, const std::string& username) {
    return test_support::must(database_->read([&](store::Connection& c) {
      auto query = c.prepare("SELECT " + aggregate + "(id) FROM events WHERE ?1 IN ('', username)");
      query.bind(1, username);
      query.step();
      return query.integer(0);
    }));
  }

  // ?1 is always bound to `id`, but ?2 is bound only when `text` is non-empty. A statement that
  // uses ?2 therefore needs a non-empty value.
  void sql(const std::string& statement, std::int64_t id, const std::string& text = "") {
    test_support::must(database_->write([&](store::Connection& c) {
      auto query = c.prepare(statement);
      query.bind(1, id);
      if (!text.empty()) query.bind(2, text);
      query.run();
    }));
  }

  // The column name is spliced into the statement, while the new value goes in as ?2 and the row
  // id as ?1.
  void set(const std::string& column, std::int64_t id, const std::string& value) {
    sql("UPDATE events SET " + column + " = ?2 WHERE id = ?1", id, value);
  }

  std::int64_t insert(std::int64_t unix_ms, const std::string& username) {
    return test_support::must(
        database_->write([&](store::Connection& c) { return store::insert_event(c, event_at(unix_ms, username)); }));
  }

  test_support::TemporaryDirectory directory_;
  std::unique_ptr<store::Database> database_;
  std::int64_t newest_ms_ = 0;
};

}  // namespace

TEST_F(SearchCountTest, EveryKindOfWriteShowsInTheNextTotal) {
  struct Case {
    const char* name;
    std::function<void()> write;
    bool counts_again;  // false: an insert after the newest row, topped up from the kept total
  };
  std::int64_t some_alice = 0;
  // The order matters. Case four stores `some_alice`, which the "stops matching" case later
  // renames. "same millisecond" reuses the timestamp that the inserts before it left in
  // newest_ms_.
  const std::vector<Case> cases{
      {"matching event after the newest", [&] { insert(newest_ms_ += 1000, "alice"); }, false},
      {"other event after the newest", [&] { insert(newest_ms_ += 1000, "bob"); }, false},
      {"same millisecond as the newest", [&] { insert(newest_ms_, "malice"); }, false},
      {"matching event an hour back", [&] { some_alice = insert(newest_ms_ - hour_ms, "alice"); }, true},
      {"matching event a day back", [&] { insert(start_ms - 20 * hour_ms + 7, "Alice"); }, true},
      {"update: a row starts matching", [&] { set("username", newest_of("bob"), "ALICE"); }, true},
      {"update: a row stops matching", [&] { set("username", some_alice, "carol"); }, true},
      {"update of a field nobody searched", [&] { set("severity", newest_id(), "warning"); }, true},
      {"delete of the newest row", [&] { sql("DELETE FROM events WHERE id = ?1", newest_id()); }, true},
      {"delete of an old matching row", [&] { sql("DELETE FROM events WHERE id = ?1", oldest_of("alice")); }, true},
      {"matching event after the newest again", [&] { insert(newest_ms_ += 1000, "alice"); }, false},
  };
  store::SearchCountCache cache;
  // Primes the cache with one total per shape before any write, so every later cached request can
  // reuse or top up a kept total.
  for (const auto& shape : shapes) total(shape, &cache);
  for (const auto& c : cases) {
    std::vector<std::int64_t> before;
    for (const auto& shape : shapes) before.push_back(total(shape, nullptr));
    const auto full_counts = cache.full_counts();
    c.write();
    bool any_changed = false;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
      const auto exact = total(shapes[i], nullptr);
      EXPECT_EQ(total(shapes[i], &cache), exact) << c.name << ", search '" << shapes[i].search << "' shape " << i;
      any_changed = any_changed || exact != before[i];
    }
    EXPECT_EQ(cache.full_counts() > full_counts, c.counts_again) << c.name;
    // Every case whose name contains "matching" must change at least one total. This includes both
    // update cases, so a write that leaves every total unchanged cannot pass as checked.
    if (std::string(c.name).find("matching") != std::string::npos) EXPECT_TRUE(any_changed) << c.name;
  }
}

TEST_F(SearchCountTest, RandomWritesBetweenRequestsNeverLeaveAStaleTotal) {
  // The fixed seed makes the 200 steps the same on every run, so a failing step number can be
  // reproduced.
  std::mt19937 random(11);
  store::SearchCountCache cache;
  const std::vector<std::string> names{"alice", "bob", "malice", "carol"};
  std::int64_t rewrites = 0;
  for (const auto& shape : shapes) total(shape, &cache);
  for (int step = 0; step < 200; ++step) {
    const auto& name = names[random() % names.size()];
    // Kinds 0–5 (six in nine) insert after the newest row, kind 6 inserts up to 48 hours before
    // start_ms, kind 7 renames a row and kind 8 deletes one.
    const auto kind = random() % 9;
    // The offset counts back from the newest row, so 0 to 49 picks among the 50 newest rows.
    const auto pick = static_cast<std::int64_t>(random() % 50);
    if (kind < 6) {
      insert(newest_ms_ += 1 + random() % 5000, name);
    } else if (kind == 6) {
      insert(start_ms - static_cast<std::int64_t>(random() % (48 * hour_ms)), name);
    } else if (kind == 7) {
      sql("UPDATE events SET username = ?2 WHERE id = (SELECT id FROM events ORDER BY id DESC LIMIT 1 OFFSET ?1)", pick,
          name);
    } else {
      sql("DELETE FROM events WHERE id = (SELECT id FROM events ORDER BY id DESC LIMIT 1 OFFSET ?1)", pick);
    }
    // Only the after-newest inserts may be topped up. Every other write must make each shape
    // recount once, which gives the final count of shapes × (1 + rewrites), the 1 being the
    // priming pass.
    rewrites += kind < 6 ? 0 : 1;
    for (const auto& shape : shapes) {
      ASSERT_EQ(total(shape, &cache), total(shape, nullptr)) << "step " << step << ", search '" << shape.search << "'";
    }
  }
  // Counted afresh exactly after the writes that were not inserts after the newest row, and only then.
  EXPECT_EQ(cache.full_counts(), static_cast<std::int64_t>(shapes.size()) * (1 + rewrites));
}

TEST(SearchCountOverHttp, ANewMatchingEventRaisesTheTotalOnTheNextRequest) {
  test_support::RunningService service;
  auto client = service.client();
  const auto now_ms = store::now_unix_ms();
  const auto add = [&](std::int64_t unix_ms, const std::string& username) {
    test_support::must(
        service.database().write([&](store::Connection& c) { store::insert_event(c, event_at(unix_ms, username)); }));
  };
  // Twenty rows in the last minute, with odd i giving "alice", so 10 match. The page size of 10
  // does not limit totalCount.
  for (int i = 0; i < 20; ++i) add(now_ms - 60'000 + i, i % 2 ? "alice" : "bob");
  const auto total = [&] {
    const auto json =
        test_support::json_of(client->Get("/api/events?page=1&pageSize=10&sortBy=timestamp&sortDir=desc&search=alice"));
    return json["totalCount"].get<std::int64_t>();
  };
  EXPECT_EQ(total(), 10);
  // A repeat request with no write between must return the same total.
  EXPECT_EQ(total(), 10);
  add(now_ms, "alice");
  EXPECT_EQ(total(), 11);
  add(now_ms - 30'000, "alice");  // behind the newest
  EXPECT_EQ(total(), 12);
  // Removes every alice row, including the ones newer than anything the kept total saw, so the
  // next total has to fall to 0.
  test_support::must(
      service.database().write([](store::Connection& c) { c.execute("DELETE FROM events WHERE username = 'alice'"); }));
  EXPECT_EQ(total(), 0);
}
