// The protocol as the console reads it: names, letter case, status codes and error body formats.

#include "demo/demo_seeder.h"
#include "store/configuration_store.h"
#include "support/http_expectations.h"
#include "support/open_database.h"
#include "support/running_service.h"
#include "support/scoped_time_zone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>

using namespace service;
using namespace service::test_support;

namespace {

// Checks the HTTP API as its console client reads it: key names and letter case in each answer,
// status codes, each method's error body format, list paging, sorting and filtering, and what the
// request log leaves out. The fixture writes a full contact record straight to the database and
// seeds 800 demo events before each test; threshold_keys names the four threshold members that
// every configuration answer carries beside the contacts, and with_thresholds adds them to a set
// of contact keys.
const std::set<std::string> threshold_keys{"maxFailedLogins", "maxFileDeletes", "maxFileCreates", "maxFileModifies"};

// Takes the set by value and returns the extended copy: four contact names become eight keys.
std::set<std::string> with_thresholds(std::set<std::string> keys) {
  keys.insert(threshold_keys.begin(), threshold_keys.end());
  return keys;
}

class HttpProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stores the contacts through the database, not through HTTP, so the record does not depend on
    // the handlers being tested.
    test_support::must(service_.database().write([](store::Connection& c) {
      store::store_contacts(c, {"ops@example.com", "+15551234567", "123456:SECRET-TOKEN", "4242"});
    }));
    // Seeds 800 events; the counts below, such as a totalCount of 800 and a last full page at 80,
    // rest on that number.
    test_support::must(demo::seed_demo(service_.database(), 800, 1765700000000, 5));
  }

  RunningService service_;
};

}  // namespace

// GET names contacts with a capital first letter and thresholds in lower camel case; the threshold
// values checked are ones this fixture never wrote.
TEST_F(HttpProtocolTest, GetConfigurationNamesContactsInCapitals) {
  const auto result = service_.client()->Get("/api/configuration");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  const auto json = json_of(result);
  EXPECT_EQ(keys_of(json), with_thresholds({"Email", "PhoneNumber", "TelegramBotToken", "TelegramChatId"}));
  EXPECT_EQ(json["Email"], "ops@example.com");
  EXPECT_EQ(json["TelegramBotToken"], "123456:SECRET-TOKEN");
  EXPECT_EQ(json["maxFailedLogins"], 5);
  EXPECT_EQ(json["maxFileDeletes"], 20);
  EXPECT_EQ(json["maxFileCreates"], 50);
  EXPECT_EQ(json["maxFileModifies"], 100);
}

TEST_F(HttpProtocolTest, PutAnswersTheStoredRecordInLowerCamelCaseOnly) {
  auto client = service_.client();
  // The body carries thresholds of 1, which the answer must ignore.
  const auto body = R"({"email": "new@example.org", "phoneNumber": "", "telegramBotToken": "t:1",
                          "telegramChatId": "9", "maxFailedLogins": 1, "maxFileDeletes": 1})";
  const auto put = client->Put("/api/configuration", body, "application/json");
  ASSERT_TRUE(put);
  EXPECT_EQ(put->status, 200);
  const auto stored = json_of(put);
  EXPECT_EQ(keys_of(stored), with_thresholds({"email", "phoneNumber", "telegramBotToken", "telegramChatId"}));
  EXPECT_EQ(stored["email"], "new@example.org");
  EXPECT_EQ(stored["phoneNumber"], "");
  EXPECT_EQ(stored["maxFailedLogins"], 5);  // thresholds in the body change nothing
  EXPECT_EQ(stored["maxFileDeletes"], 20);
  // The same record read back by GET uses the capitalised names.
  const auto read_back = json_of(client->Get("/api/configuration"));
  EXPECT_EQ(read_back["Email"], "new@example.org");
  EXPECT_EQ(read_back["TelegramChatId"], "9");
}

TEST_F(HttpProtocolTest, PostStoresAndAnswersTwoHundred) {
  auto client = service_.client();
  const auto post = client->Post("/api/configuration", contacts_body("", "+4915112345678", "", ""), "application/json");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 200);
  const auto read_back = json_of(client->Get("/api/configuration"));
  EXPECT_EQ(read_back["PhoneNumber"], "+4915112345678");
  EXPECT_EQ(read_back["Email"], "ops@example.com");  // left empty in the POST: kept
}

// A first-run form saved after the start-up check failed must not erase what is stored: members the
// registration leaves empty keep their stored values; PUT still replaces all four.
TEST_F(HttpProtocolTest, PostNeverLosesAStoredContact) {
  struct Case {
    std::string body;
    const char *email, *phone, *token, *chat;
  };
  // The first case changes only the email and the second only the two Telegram values; each
  // expected value is the stored one wherever the body left a member empty.
  const Case cases[] = {
      {contacts_body("new@example.org", "", "", ""), "new@example.org", "+15551234567", "123456:SECRET-TOKEN", "4242"},
      {contacts_body("", "", "9:NEW", "77"), "ops@example.com", "+15551234567", "9:NEW", "77"},
  };
  auto client = service_.client();
  for (const auto& c : cases) {
    // Restores the full record before each case, so the second case does not start from the first
    // case's email.
    ASSERT_EQ(
        client
            ->Put("/api/configuration", contacts_body("ops@example.com", "+15551234567", "123456:SECRET-TOKEN", "4242"),
                  "application/json")
            ->status,
        200);
    const auto post = client->Post("/api/configuration", c.body, "application/json");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 200) << c.body;
    const auto answered = json_of(post);
    EXPECT_EQ(answered["email"], c.email);
    EXPECT_EQ(answered["phoneNumber"], c.phone);
    const auto stored = json_of(client->Get("/api/configuration"));
    EXPECT_EQ(stored["Email"], c.email);
    EXPECT_EQ(stored["PhoneNumber"], c.phone);
    EXPECT_EQ(stored["TelegramBotToken"], c.token);
    EXPECT_EQ(stored["TelegramChatId"], c.chat);
  }
}

// Each bad body goes through both methods: POST answers a JSON object with an error string, PUT a
// text/plain body holding the message, and neither stores anything. Cases with no expected message
// only need some error text: missing members, a non-string email, a JSON array, broken JSON and an
// empty body.
TEST_F(HttpProtocolTest, RefusalsChangeNothingAndUseEachMethodsFormat) {
  struct Case {
    std::string body;
    std::string message;
  };
  const Case cases[] = {
      {contacts_body("not-an-address", "", "", ""), "Invalid email format"},
      {contacts_body("", "5551234567", "", ""), "Phone must be E.164 (+15551234567)"},
      {contacts_body("a@b.co", "", "token-only", ""), "Telegram Bot Token and Chat ID must both be provided."},
      {contacts_body("a@b.co", "", "", "chat-only"), "Telegram Bot Token and Chat ID must both be provided."},
      {R"({"email": "a@b.co"})", ""},
      {R"({"email": 1, "phoneNumber": "", "telegramBotToken": "", "telegramChatId": ""})", ""},
      {"[1, 2]", ""},
      {"{not json", ""},
      {"", ""},
  };
  auto client = service_.client();
  // The raw body is kept so the final comparison is byte for byte.
  const auto before = client->Get("/api/configuration")->body;
  for (const auto& c : cases) {
    const auto post = client->Post("/api/configuration", c.body, "application/json");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 400) << c.body;
    EXPECT_EQ(post->get_header_value("Content-Type"), "application/json");
    const auto error = json_of(post);
    ASSERT_TRUE(error.is_object() && error["error"].is_string()) << post->body;
    if (!c.message.empty()) EXPECT_EQ(error["error"], c.message);
    EXPECT_FALSE(error["error"].get<std::string>().empty());

    const auto put = client->Put("/api/configuration", c.body, "application/json");
    ASSERT_TRUE(put);
    EXPECT_EQ(put->status, 400) << c.body;
    // rfind at position 0 allows a charset parameter after text/plain.
    EXPECT_EQ(put->get_header_value("Content-Type").rfind("text/plain", 0), 0u);
    if (!c.message.empty()) EXPECT_EQ(put->body, c.message);
    EXPECT_FALSE(put->body.empty());
  }
  // Only registration insists on one way of receiving alerts.
  const auto empty = contacts_body("", "", "", "");
  const auto post = client->Post("/api/configuration", empty, "application/json");
  EXPECT_EQ(post->status, 400);
  EXPECT_EQ(json_of(post)["error"], "Please provide at least one alert method: Email, SMS, or Telegram.");
  EXPECT_EQ(client->Get("/api/configuration")->body, before);
  // PUT accepts the same empty contacts and clears all four, so it comes after the comparison with
  // before.
  EXPECT_EQ(client->Put("/api/configuration", empty, "application/json")->status, 200);
}

TEST_F(HttpProtocolTest, ListItemsCarryEachListsFieldNames) {
  struct Case {
    const char* path;
    std::set<std::string> fields;
    const char* timestamp;
  };
  // Events and alerts use capitalised names while anomalies use lower case, so each case names its
  // own timestamp key.
  const Case cases[] = {
      {"/api/events",
       {"Id", "Timestamp", "Hostname", "Type", "Source", "Severity", "OperatingSystem", "Username", "IPAddress", "City",
        "Country", "Message"},
       "Timestamp"},
      {"/api/alerts", {"Id", "Timestamp", "Type", "Channel", "Hostname", "Message", "Delivery"}, "Timestamp"},
      {"/api/anomalies", {"id", "timestamp", "hostname", "type", "description"}, "timestamp"},
  };
  // Three fractional digits for milliseconds and a Z suffix.
  const std::regex iso_with_fraction(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
  auto client = service_.client();
  for (const auto& c : cases) {
    const auto result = client->Get(std::string(c.path) + "?page=1&pageSize=5&sortBy=timestamp&sortDir=desc");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    const auto json = json_of(result);
    EXPECT_EQ(keys_of(json), (std::set<std::string>{"items", "totalCount"}));
    ASSERT_EQ(json["items"].size(), 5u) << c.path;
    EXPECT_GE(json["totalCount"].get<std::int64_t>(), 5);
    // "~" sorts after every digit, so the first timestamp never compares as greater.
    std::string previous = "~";
    for (const auto& item : json["items"]) {
      EXPECT_EQ(keys_of(item), c.fields) << c.path;
      const auto timestamp = item[c.timestamp].get<std::string>();
      EXPECT_TRUE(std::regex_match(timestamp, iso_with_fraction)) << timestamp;
      EXPECT_LE(timestamp, previous);  // newest first
      previous = timestamp;
    }
  }
}

TEST_F(HttpProtocolTest, ListsSortPageFilterAndCount) {
  auto client = service_.client();
  const auto page = [&](const std::string& query) { return json_of(client->Get("/api/events?" + query)); };
  const auto total = page("page=1&pageSize=10&sortBy=timestamp&sortDir=desc")["totalCount"].get<std::int64_t>();
  EXPECT_EQ(total, 800);

  // Host names sort regardless of letter case (web-01 among the WIN- hosts, not before them all).
  const auto lower = [](std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  // Eight pages of 100 cover all 800 events; order is checked within each page only, not across
  // the page boundary.
  for (int number = 1; number <= 8; ++number) {
    const auto by_host = page("page=" + std::to_string(number) + "&pageSize=100&sortBy=hostname&sortDir=asc")["items"];
    for (std::size_t i = 1; i < by_host.size(); ++i) {
      const auto a = lower(by_host[i - 1]["Hostname"]), b = lower(by_host[i]["Hostname"]);
      // Equal host names, compared in lower case, fall back to ascending Id.
      EXPECT_TRUE(a < b || (a == b && by_host[i - 1]["Id"] < by_host[i]["Id"])) << a << " " << b;
    }
  }

  // Severity by rank: descending starts with every critical event, then warnings, then the rest.
  const auto rank = [](const std::string& severity) {
    return severity == "critical" ? 3 : severity == "warning" ? 2 : severity == "info" ? 1 : 0;
  };
  // previous_rank carries across pages, so the order is checked over all 800 events; ending at 1
  // means the last event is info and none falls outside the three ranks.
  int previous_rank = 3;
  for (int number = 1; number <= 8; ++number) {
    const auto by_severity = page("page=" + std::to_string(number) + "&pageSize=100&sortBy=severity&sortDir=desc");
    for (const auto& item : by_severity["items"]) {
      const int current = rank(item["Severity"]);
      EXPECT_LE(current, previous_rank) << item["Severity"];
      previous_rank = current;
    }
  }
  EXPECT_EQ(previous_rank, 1);
  // Page 80 of size 10 is the last full page of 800; page 81 lies past the end and is empty, yet
  // totalCount is still 800.
  const auto last = page("page=80&pageSize=10&sortBy=timestamp&sortDir=desc");
  EXPECT_EQ(last["items"].size(), 10u);
  EXPECT_EQ(last["totalCount"], 800);
  const auto beyond = page("page=81&pageSize=10&sortBy=timestamp&sortDir=desc");
  EXPECT_TRUE(beyond["items"].empty());
  EXPECT_EQ(beyond["totalCount"], 800);

  // Search reaches Source, which the console's table does not show, and ignores case.
  const auto sysmon = page("page=1&pageSize=100&sortBy=timestamp&sortDir=desc&search=SYSMON");
  ASSERT_GT(sysmon["totalCount"].get<int>(), 0);
  for (const auto& item : sysmon["items"]) EXPECT_EQ(item["Source"], "Sysmon");

  // Dates are whole days of the machine's zone (UTC here), both ends included.
  const ScopedTimeZone zone("UTC");
  const auto day = page("page=1&pageSize=100&sortBy=timestamp&sortDir=asc&startDate=2025-12-10&endDate=2025-12-10");
  ASSERT_GT(day["totalCount"].get<int>(), 0);
  // The first 10 characters of an ISO timestamp are its date.
  for (const auto& item : day["items"]) EXPECT_EQ(item["Timestamp"].get<std::string>().substr(0, 10), "2025-12-10");
  // A start after the end gives an empty result, not an error.
  const auto reversed =
      page("page=1&pageSize=10&sortBy=timestamp&sortDir=desc&startDate=2025-12-11&endDate=2025-12-10");
  EXPECT_EQ(reversed["totalCount"], 0);
}

// Every case is checked on all three lists, and the error must begin with the parameter's name;
// page starts at 1 and pageSize runs from 1 to 100.
TEST_F(HttpProtocolTest, BadListParametersAreRefusedNamingTheParameter) {
  struct Case {
    const char* query;
    const char* parameter;
  };
  const Case cases[] = {
      {"page=0", "page"},
      {"pageSize=101", "pageSize"},
      {"pageSize=0", "pageSize"},
      {"sortBy=city", "sortBy"},
      {"sortDir=sideways", "sortDir"},
      {"startDate=2025-13-01", "startDate"},
      {"endDate=12/10/2025", "endDate"},
  };
  auto client = service_.client();
  for (const char* list : {"/api/events", "/api/alerts", "/api/anomalies"}) {
    for (const auto& c : cases) {
      const auto result = client->Get(std::string(list) + "?" + c.query);
      ASSERT_TRUE(result);
      EXPECT_EQ(result->status, 400) << list << "?" << c.query;
      const auto error = json_of(result)["error"].get<std::string>();
      EXPECT_EQ(error.rfind(c.parameter, 0), 0u) << error;
    }
  }
  // channel is a sort key for alerts, the only list here whose items carry Channel; events refuse
  // it.
  const auto alerts_by_channel = client->Get("/api/alerts?sortBy=channel");
  EXPECT_EQ(alerts_by_channel->status, 200);
  EXPECT_EQ(client->Get("/api/events?sortBy=channel")->status, 400);
}

TEST_F(HttpProtocolTest, UnknownPathsAnswerJsonNotFound) {
  const auto result = service_.client()->Get("/api/nothing");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 404);
  EXPECT_TRUE(json_of(result)["error"].is_string());
}

// Writes contacts through PUT and search text through GET, then checks that the log holds method,
// path, status and duration, with none of those values.
TEST_F(HttpProtocolTest, LogsOneLinePerRequestWithoutContactsOrSearchText) {
  auto client = service_.client();
  client->Put("/api/configuration", contacts_body("secret.mailbox@example.com", "+15559876543", "999:HIDDEN", "77"),
              "application/json");
  client->Get("/api/events?page=1&pageSize=10&sortBy=timestamp&sortDir=desc&search=private-words");
  client->Get("/api/configuration");
  // A line is written after its answer has gone out.
  for (int i = 0; i < 200 && service_.log_lines().size() < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto lines = service_.log_lines();
  ASSERT_EQ(lines.size(), 3u);
  // Lines are written as answers complete, so their order may differ from the order of the requests.
  for (const char* pattern : {R"(PUT /api/configuration 200 \d+\.\d ms)", R"(GET /api/events 200 \d+\.\d ms)",
                              R"(GET /api/configuration 200 \d+\.\d ms)"}) {
    // Each pattern must match a whole line, so a query string or extra text in it fails; the
    // duration has one decimal place.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return std::regex_match(line, std::regex(pattern)); }),
              1)
        << pattern;
  }
  for (const auto& line : lines) {
    // SECRET-TOKEN comes from the fixture's record, which the final GET returned.
    for (const char* secret : {"secret.mailbox", "9876543", "HIDDEN", "private-words", "SECRET-TOKEN"}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
  }
}
