// Hostile and heavy use: SQL metacharacters and very long values in every parameter, oversized bodies, and
// many threads reading and writing at once while live traffic is being added.

#include "demo/demo_seeder.h"
#include "demo/live_traffic.h"
#include "http/api_server.h"
#include "http/contact_validation.h"
#include "http/paged_query.h"
#include "support/http_expectations.h"
#include "support/open_database.h"
#include "support/running_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace service;
using namespace service::test_support;

namespace {

// Sends hostile and oversized values through every list parameter and contact member, checks the
// body size bound, and runs eight client threads against the API while live traffic adds events.
// hostile_values holds quotes and comment sequences, pattern characters, invalid UTF-8, an
// embedded NUL, non-ASCII text, very long strings and an out-of-range number; each test expects
// these answered or refused but never executed, and the 500 seeded events must survive.
const std::vector<std::string> hostile_values{
    "'",
    "\"",
    "' OR '1'='1",
    "1; DROP TABLE events; --",
    "timestamp DESC; DELETE FROM configuration",
    "%",
    "_",
    "\\",
    "*",
    "\") OR rowid > 0 --",
    "NEAR(\"a\" \"b\")",
    "a\xff\xfe",  // not UTF-8
    std::string("nul\0byte", 8),
    "Zürich ✓ 🔥",
    std::string(4000, 'x'),
    std::string(2000, '%'),
    "2024-05-01' OR 1=1",
    "-1",
    "99999999999999999999999999",
};

class HttpRobustnessTest : public ::testing::Test {
 protected:
  // Seeds 500 events; each test's final totalCount of 500 shows no value removed or added rows.
  void SetUp() override { test_support::must(demo::seed_demo(service_.database(), 500, 1765700000000, 9)); }
  RunningService service_;
};

}  // namespace

// For each list, parameter and value, the other defaults stay and one is replaced; search accepts
// anything up to kLongestSearch characters, while every other parameter refuses each hostile value
// with an error naming it.
TEST_F(HttpRobustnessTest, HostileValuesInEveryListParameterAreAnsweredOrRefusedNeverObeyed) {
  auto client = service_.client();
  for (const char* list : {"/api/events", "/api/alerts", "/api/anomalies"}) {
    for (const char* parameter : {"page", "pageSize", "sortBy", "sortDir", "search", "startDate", "endDate"}) {
      for (const auto& value : hostile_values) {
        httplib::Params params{{"page", "1"}, {"pageSize", "10"}, {"sortBy", "timestamp"}, {"sortDir", "desc"}};
        // httplib::Params is a multimap, so without the erase, emplace would add a second value
        // for the same key.
        params.erase(parameter);
        params.emplace(parameter, value);
        const auto result = client->Get(list, params, {});
        ASSERT_TRUE(result) << list << " " << parameter;
        const auto json = json_of(result);
        if (std::string(parameter) == "search" && value.size() > http::kLongestSearch) {
          EXPECT_EQ(result->status, 400) << list << " search of " << value.size() << " characters";
          EXPECT_EQ(json["error"].get<std::string>().rfind("search", 0), 0u);
        } else if (std::string(parameter) == "search") {
          EXPECT_EQ(result->status, 200) << list << " search " << value.substr(0, 40);
          EXPECT_TRUE(json["items"].is_array());
        } else {
          EXPECT_EQ(result->status, 400) << list << " " << parameter << " " << value.substr(0, 40);
          EXPECT_EQ(json["error"].get<std::string>().rfind(parameter, 0), 0u);
        }
      }
    }
  }
  EXPECT_EQ(json_of(client->Get("/api/events"))["totalCount"], 500);
  EXPECT_EQ(client->Get("/api/configuration")->status, 200);
}

TEST_F(HttpRobustnessTest, HostileContactValuesAreStoredAsTextAndReadBackExactly) {
  auto client = service_.client();
  for (const auto& value : hostile_values) {
    if (value.find('\xff') != std::string::npos) continue;  // not expressible in a JSON body
    // The embedded NUL is the only control character among the values that reach this point.
    const bool control = value.find('\0') != std::string::npos;
    const auto put =
        client->Put("/api/configuration", contacts_body("ops@example.com", "", value, value), "application/json");
    ASSERT_TRUE(put);
    // A control character could end a header or a request line when sent: refused, the rest stored as text.
    ASSERT_EQ(put->status, control ? 400 : 200) << value.substr(0, 40);
    if (control) continue;
    const auto read_back = json_of(client->Get("/api/configuration"));
    EXPECT_EQ(read_back["TelegramBotToken"], value);
    EXPECT_EQ(read_back["TelegramChatId"], value);

    // As an address it is stored exactly, or refused as a whole when it is no single mailbox.
    const auto email = value + "@example.com";
    const auto put_email = client->Put("/api/configuration", contacts_body(email, "", "", ""), "application/json");
    ASSERT_TRUE(put_email);
    const bool usable = !http::email_address_problem(email);
    EXPECT_EQ(put_email->status, usable ? 200 : 400) << email.substr(0, 40);
    EXPECT_EQ(json_of(client->Get("/api/configuration"))["Email"], usable ? email : "ops@example.com");
  }
  EXPECT_EQ(json_of(client->Get("/api/events"))["totalCount"], 500);
}

// A body just under kLargestBodyBytes is stored; one whose single member is already that long
// exceeds the limit by the rest of the JSON and gets 413, as text/plain for PUT and a JSON error
// for POST.
TEST_F(HttpRobustnessTest, BodiesOver16KiBAreRefusedUnread) {
  auto client = service_.client();
  // 120 bytes are left for the JSON around the padded member; the ASSERT checks that margin holds.
  const auto fits = contacts_body("a@b.co", "", "t", std::string(http::kLargestBodyBytes - 120, '7'));
  ASSERT_LE(fits.size(), http::kLargestBodyBytes);
  EXPECT_EQ(client->Put("/api/configuration", fits, "application/json")->status, 200);

  const auto too_big = contacts_body("big@b.co", "", "t", std::string(http::kLargestBodyBytes, '7'));
  const auto put = client->Put("/api/configuration", too_big, "application/json");
  ASSERT_TRUE(put);
  EXPECT_EQ(put->status, 413);
  EXPECT_EQ(put->get_header_value("Content-Type").rfind("text/plain", 0), 0u);
  auto second = service_.client();
  const auto post = second->Post("/api/configuration", too_big, "application/json");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 413);
  EXPECT_TRUE(json_of(post)["error"].is_string());
  // Still the email from the body that fit: neither refusal stored anything.
  EXPECT_EQ(json_of(service_.client()->Get("/api/configuration"))["Email"], "a@b.co");
}

// Eight threads cycle through PUT, configuration GET and list GET for three seconds while
// LiveTraffic inserts events; failures counts every failed answer or torn record.
TEST_F(HttpRobustnessTest, ConcurrentReadersAndWritersSeeWholeRecordsAndTheLastPutWins) {
  demo::LiveTraffic live(service_.database(), 200, 1, [](const std::string& error) { FAIL() << error; });
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0}, puts{0}, reads{0};
  // Each PUT writes four values made from one tag; a record mixing two tags would be torn.
  const auto consistent = [](const nlohmann::json& record, const char* email, const char* token, const char* chat) {
    const auto tag = record[email].get<std::string>().substr(0, record[email].get<std::string>().find('@'));
    return record[token] == "token-" + tag && record[chat] == tag;
  };
  // Each thread writes only its own slot, and the main thread reads them only after join, so no
  // lock is needed.
  std::vector<std::string> last_tags(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      auto client = service_.client();
      for (int i = 0; !stop; ++i) {
        if (i % 3 == 0) {
          const auto tag = "w" + std::to_string(t) + "n" + std::to_string(i);
          const auto put = client->Put(
              "/api/configuration", contacts_body(tag + "@example.com", "", "token-" + tag, tag), "application/json");
          const auto stored = json_of(put);
          if (!put || put->status != 200 || stored["email"] != tag + "@example.com" ||
              !consistent(stored, "email", "telegramBotToken", "telegramChatId")) {
            ++failures;
          }
          last_tags[t] = tag;
          ++puts;
        } else if (i % 3 == 1) {
          const auto get = client->Get("/api/configuration");
          const auto record = json_of(get);
          if (!get || get->status != 200 ||
              (record["Email"] != "" && !consistent(record, "Email", "TelegramBotToken", "TelegramChatId"))) {
            ++failures;
          }
          ++reads;
        } else {
          const char* lists[] = {"/api/events?page=1&pageSize=100&sortBy=hostname&sortDir=desc",
                                 "/api/alerts?page=2&pageSize=10&sortBy=timestamp&sortDir=desc",
                                 "/api/anomalies?page=1&pageSize=5&sortBy=timestamp&sortDir=desc&search=burst"};
          const auto get = client->Get(lists[i % 3]);
          const auto page = json_of(get);
          if (!get || get->status != 200 || !page["items"].is_array() ||
              page["totalCount"].get<std::int64_t>() < static_cast<std::int64_t>(page["items"].size())) {
            ++failures;
          }
          ++reads;
        }
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));
  stop = true;
  for (auto& thread : threads) thread.join();
  // Stopped only after the threads end, so events kept arriving throughout the reads.
  live.stop();

  EXPECT_EQ(failures, 0);
  EXPECT_GT(puts, 50);
  EXPECT_GT(reads, 100);
  auto client = service_.client();
  // Every thread's last PUT finished before it stopped: whichever committed last is what is stored.
  const auto stored_email = json_of(client->Get("/api/configuration"))["Email"].get<std::string>();
  const auto stored_tag = stored_email.substr(0, stored_email.find('@'));
  // The stored tag must be one thread's last PUT; an earlier tag would mean a write was lost or
  // reordered.
  EXPECT_NE(std::find(last_tags.begin(), last_tags.end(), stored_tag), last_tags.end()) << stored_email;
  // A final PUT after the race shows writes still succeed and read back whole.
  ASSERT_EQ(
      client->Put("/api/configuration", contacts_body("last@example.com", "", "token-last", "last"), "application/json")
          ->status,
      200);
  const auto final_record = json_of(client->Get("/api/configuration"));
  EXPECT_EQ(final_record["Email"], "last@example.com");
  EXPECT_EQ(final_record["TelegramBotToken"], "token-last");
  EXPECT_GT(json_of(client->Get("/api/events"))["totalCount"].get<int>(), 500);  // live events arrived
}
