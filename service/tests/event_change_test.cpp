// A file event's before and after: stored beside the row, answered as its "Change" member, and a database made
// before the column gains it when opened, keeping its rows.

#include "store/record_writer.h"
#include "support/open_database.h"
#include "support/running_service.h"
#include "support/sample_event.h"
#include "support/temporary_directory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace service;

namespace {

store::Event file_event(std::int64_t unix_ms, const std::string& path, const std::string& change) {
  auto event = test_support::event_at(unix_ms, "root");
  event.type = "File Modify";
  event.message = "File modified: " + path;
  event.change = change;
  return event;
}

constexpr const char* kChange =
    R"({"before":{"mode":"0644","size":11,"owner":"root","group":"root"},"after":{"mode":"0600","size":11,)"
    R"("owner":"root","group":"root"},"user":"alice","process":"vim","pid":4242})";

}  // namespace

// Events go straight into the store through both insert paths, the batch one and the single one,
// and are then read back through the HTTP API.
TEST(EventChange, IsTheEventsChangeMemberOnlyWhereOneIsKnown) {
  test_support::RunningService service;
  test_support::must(service.database().write([](store::Connection& c) {
    // The second event has an empty change. The test expects it to be answered without a "Change"
    // member at all, rather than with an empty one.
    const std::vector<store::Event> batch{file_event(1'800'000'000'000, "/etc/a", kChange),
                                          file_event(1'800'000'000'001, "/etc/b", "")};
    store::insert_events(c, batch);
    store::insert_event(c, file_event(1'800'000'000'002, "/etc/c", kChange));
  }));
  auto client = service.client();
  // Ascending order puts items[0..2] in insert-time order, from ...000 to ...002, which matches
  // the order the events were written.
  const auto answer = client->Get("/api/events?sortDir=asc");
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 200);
  const auto items = nlohmann::json::parse(answer->body)["items"];
  ASSERT_EQ(items.size(), 3u);
  // The answered member is the parsed object and not a string, so it compares equal to kChange
  // parsed as JSON.
  EXPECT_EQ(items[0]["Change"], nlohmann::json::parse(kChange));
  EXPECT_FALSE(items[1].contains("Change"));
  EXPECT_EQ(items[2]["Change"]["after"]["mode"], "0600");
  // Not searchable: the change's words find nothing.
  EXPECT_EQ(nlohmann::json::parse(client->Get("/api/events?search=alice")->body)["totalCount"], 0);
}

TEST(EventChange, ADatabaseFromBeforeTheColumnGainsItAndKeepsItsRows) {
  test_support::TemporaryDirectory directory;
  const auto path = directory.file("old.db");
  {
    auto database = test_support::open_database(path);
    test_support::must(database->write([](store::Connection& c) {
      store::insert_event(c, file_event(1'800'000'000'000, "/etc/a", ""));
      // Dropping the column after one row is written leaves a file shaped like one made before the
      // column existed, with a row in it.
      c.execute("ALTER TABLE events DROP COLUMN change_details");
    }));
  }
  auto database = test_support::open_database(path);
  const auto rows = test_support::must(database->write([](store::Connection& c) {
    store::insert_event(c, file_event(1'800'000'000'001, "/etc/b", kChange));
    // The select names change_details, so the second open must have added the column back.
    // coalesce turns the old row's missing value into "", so both rows read as text.
    auto q = c.prepare("SELECT message, coalesce(change_details, '') FROM events ORDER BY id");
    std::vector<std::pair<std::string, std::string>> found;
    while (q.step()) found.emplace_back(q.text(0), q.text(1));
    return found;
  }));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::pair<std::string, std::string>{"File modified: /etc/a", ""}));
  // The new row stores the change text exactly as given.
  EXPECT_EQ(rows[1].second, kChange);
}
