// What the console learns about delivery before an alert fails: which channels the service can send on (status)
// and a test message to the stored contacts (POST /api/alerts/test), against local mail and web servers.

#include "http/api_server.h"
#include "sources/source_status.h"
#include "store/configuration_store.h"
#include "support/fake_server.h"
#include "support/open_database.h"
#include "support/temporary_directory.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <memory>
#include <thread>

using namespace service;
using test_support::FakeServer;

namespace {

// A token the fake Bot API repeats in its error text, so tests can check that it reaches neither
// an answer nor the log.
constexpr const char* kBotToken = "123456:SECRET-BOT-TOKEN";

// The front door with delivery set up as given, on a free port, until the end of the test.
class DeliveryServer {
 public:
  // bind(0) picks a free port and run goes on its own thread. The constructor waits until the
  // server is running, so a test's first request never races the start.
  DeliveryServer(const deliver::DeliverySettings& delivery, http::ConnectionLimits limits = {})
      : database_(test_support::open_database(directory_.file("service.db"))) {
    http::ServerSettings settings;
    settings.status = &board_;
    settings.delivery = delivery;
    settings.hostname = "web-01";
    settings.limits = limits;
    // The server thread writes these lines while the test reads log(), hence the mutex.
    settings.log = [this](const std::string& line) {
      std::lock_guard lock(log_mutex_);
      log_ += line + "\n";
    };
    server_ = std::make_unique<http::ApiServer>(*database_, settings);
    port_ = test_support::must(server_->bind(0));
    serving_ = std::thread([this] { (void)server_->run(); });
    while (!server_->running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // stop must come before join, since the serving thread ends only when run returns.
  ~DeliveryServer() {
    server_->stop();
    serving_.join();
  }
  httplib::Client client() const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(30, 0);
    return client;
  }
  void store_contacts(const store::Contacts& contacts) {
    test_support::must(database_->write([&](store::Connection& c) { store::store_contacts(c, contacts); }));
  }
  std::string log() {
    std::lock_guard lock(log_mutex_);
    return log_;
  }

 private:
  test_support::TemporaryDirectory directory_;
  std::unique_ptr<store::Database> database_;
  // server_ holds a pointer to this board. board_ is declared before server_, so it is destroyed
  // after it.
  sources::StatusBoard board_;
  std::unique_ptr<http::ApiServer> server_;
  int port_ = 0;
  std::thread serving_;
  std::mutex log_mutex_;
  std::string log_;
};

// Sends the Origin header and JSON content type that the write route accepts; the other tests
// change these one at a time.
httplib::Result post_test(httplib::Client client, const std::string& body = "{}") {
  return client.Post("/api/alerts/test", {{"Origin", "quellwatch://localhost"}}, body, "application/json");
}

}  // namespace

TEST(ChannelCapabilities, StatusSaysWhichChannelsTheSettingsAllow) {
  struct Case {
    const char* name;
    deliver::DeliverySettings settings;
    nlohmann::json capabilities;
  };
  // Email needs a server and a sender, and SMS a URL. Clearing the Bot API base takes telegram
  // away, since the defaults give it an address.
  deliver::DeliverySettings all_set;
  all_set.email.server = "smtps://mail.example.org:465";
  all_set.email.sender = "quellwatch@example.org";
  all_set.sms.url = "https://sms.example.org/send";
  deliver::DeliverySettings no_telegram;
  no_telegram.telegram.api_base.clear();
  const Case cases[] = {
      {"the defaults: only the Bot API has an address",
       {},
       R"([{"channel": "email", "usable": false, "reason": "no mail server set up"},
           {"channel": "sms", "usable": false, "reason": "no sms gateway set up"},
           {"channel": "telegram", "usable": true}])"_json},
      {"mail server and gateway set", all_set,
       R"([{"channel": "email", "usable": true}, {"channel": "sms", "usable": true},
           {"channel": "telegram", "usable": true}])"_json},
      {"no Bot API address", no_telegram,
       R"([{"channel": "email", "usable": false, "reason": "no mail server set up"},
           {"channel": "sms", "usable": false, "reason": "no sms gateway set up"},
           {"channel": "telegram", "usable": false, "reason": "no telegram bot api address set up"}])"_json},
  };
  // Each case needs a fresh server, because the settings are fixed when it is built.
  for (const auto& c : cases) {
    DeliveryServer server(c.settings);
    auto client = server.client();
    const auto answer = client.Get("/api/status");
    ASSERT_TRUE(answer) << c.name;
    ASSERT_EQ(answer->status, 200) << c.name;
    EXPECT_EQ(nlohmann::json::parse(answer->body)["capabilities"], c.capabilities) << c.name;
  }
}

TEST(TestAlertRoute, SendsToEachStoredChannelAndSaysWhyOneFailedWithoutItsSecret) {
  // One local server per channel. The Bot API one answers its single scripted request with 401 and
  // a description that holds the token.
  FakeServer smtp("smtp");
  FakeServer gateway("http");
  // The Bot API refuses the token and repeats it in its description.
  FakeServer api("http", {},
                 {{{"status", 401},
                   {"body", {{"ok", false}, {"description", std::string("Unauthorized: bad token ") + kBotToken}}}}});
  deliver::DeliverySettings settings;
  settings.email = {
      "smtp://127.0.0.1:" + std::to_string(smtp.port()), "quellwatch@example.org", "", "", smtp.certificate(), 10};
  settings.sms.url = gateway.base() + "/send";
  settings.telegram.api_base = api.base();
  DeliveryServer server(settings);
  // Contacts for all three channels, so the test message goes out on each.
  server.store_contacts({"ops@example.com", "+15551234567", kBotToken, "42"});

  const auto answer = post_test(server.client());
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 200) << answer->body;
  const auto results = nlohmann::json::parse(answer->body)["results"];
  ASSERT_EQ(results.size(), 3U) << answer->body;
  EXPECT_EQ(results[0], (nlohmann::json{{"channel", "email"}, {"outcome", "sent"}}));
  EXPECT_EQ(results[1], (nlohmann::json{{"channel", "sms"}, {"outcome", "sent"}}));
  EXPECT_EQ(results[2]["channel"], "telegram");
  EXPECT_EQ(results[2]["outcome"], "failed");
  // The reason keeps the status code. The next checks show the token is in neither the answer nor
  // the log.
  EXPECT_NE(results[2]["reason"].get<std::string>().find("401"), std::string::npos) << results[2];
  EXPECT_EQ(answer->body.find("SECRET-BOT-TOKEN"), std::string::npos) << answer->body;
  EXPECT_EQ(server.log().find("SECRET-BOT-TOKEN"), std::string::npos) << server.log();

  // The test message itself, and nothing in the alert history.
  ASSERT_EQ(smtp.received().size(), 1U);
  EXPECT_NE(smtp.received()[0].dump().find("test alert"), std::string::npos);
  ASSERT_EQ(gateway.received().size(), 1U);
  auto client = server.client();
  // A total count of 0 shows a test message is not recorded as an alert.
  EXPECT_NE(client.Get("/api/alerts")->body.find(R"("totalCount":0)"), std::string::npos);
}

TEST(TestAlertRoute, RefusesWithoutContactsAndAnythingButAnEmptyBody) {
  deliver::DeliverySettings settings;
  // Port 1 on loopback is closed; every request in this test is refused before anything is sent.
  settings.telegram.api_base = "http://127.0.0.1:1";  // nothing listens there
  DeliveryServer server(settings);
  const auto none = post_test(server.client());
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 409);
  EXPECT_EQ(nlohmann::json::parse(none->body)["error"], "No alert contacts are stored: save them first");

  // Once a token and chat id are stored, the refusals that follow come from the body, not from
  // missing contacts.
  server.store_contacts({"", "", kBotToken, "42"});
  for (const std::string body : {R"({"channel": "email"})", "[]", "not json"}) {
    const auto refused = post_test(server.client(), body);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400) << body;
  }
  auto client = server.client();
  // No Origin header and a text content type: the route refuses the request with 415.
  const auto plain = client.Post("/api/alerts/test", "", "text/plain");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 415) << "a write must be a JSON request, as every other write";
  // A foreign Origin is refused with 403, and a GET to the route gives 404.
  const auto foreign = client.Post("/api/alerts/test", {{"Origin", "https://evil.example"}}, "{}", "application/json");
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->status, 403);
  const auto read = client.Get("/api/alerts/test");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->status, 404);
}

// A mail server that never answers holds the first test; a second one meanwhile is refused, and the first still
// answers before the request deadline cuts its connection (the sender's own limit here is a minute).
TEST(TestAlertRoute, OneTestAtATimeAndAnAnswerWithinTheDeadline) {
  FakeServer silent("smtp", {"--silent"});
  deliver::DeliverySettings settings;
  settings.email = {"smtp://127.0.0.1:" + std::to_string(silent.port()), "quellwatch@example.org", "", "", "", 60};
  http::ConnectionLimits limits;
  // A 4 s request deadline, far below the sender's 60 s, so the server's deadline bounds the first
  // test.
  limits.request_deadline = std::chrono::milliseconds(4'000);
  DeliveryServer server(settings, limits);
  server.store_contacts({"ops@example.com", "", "", ""});

  // The first test runs on another thread. wait_for(1) returns once the mail server has one entry,
  // so the second request comes while the first is under way.
  auto first = std::async(std::launch::async, [&] { return post_test(server.client()); });
  silent.wait_for(1);  // the first test has reached the mail server
  const auto second = post_test(server.client());
  ASSERT_TRUE(second);
  // 429 with a Retry-After header is the refusal of a concurrent test.
  EXPECT_EQ(second->status, 429);
  EXPECT_EQ(nlohmann::json::parse(second->body)["error"], "A test alert is being sent already");
  EXPECT_FALSE(second->get_header_value("Retry-After").empty());

  const auto answer = first.get();
  ASSERT_TRUE(answer) << "the connection was cut before the answer";
  ASSERT_EQ(answer->status, 200);
  const auto result = nlohmann::json::parse(answer->body)["results"][0];
  // The email result is failed, since the mail server never answered within the deadline.
  EXPECT_EQ(result["outcome"], "failed");

  // Once it has ended, the next test runs.
  const auto again = post_test(server.client());
  // The first test has answered, so a new one is accepted.
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
}
