// Origin and Host checks: a web page in the user's browser must not read or change where alerts go.

#include "support/http_expectations.h"
#include "support/running_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>

using namespace service::test_support;

namespace {

const std::string extra_origin = "http://localhost:5173";

class HttpAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(service_.client()
                  ->Put("/api/configuration", contacts_body("ops@example.com", "", "", ""), "application/json")
                  ->status,
              200);
  }
  // This GET sends no Origin header, and such requests are served normally.
  std::string stored_email() { return json_of(service_.client()->Get("/api/configuration"))["Email"]; }

  RunningService service_{{extra_origin}};
};

}  // namespace

TEST_F(HttpAccessTest, AllowedOriginsGetTheirOwnOriginBack) {
  auto client = service_.client();
  for (const std::string& origin : std::vector<std::string>{"quellwatch://localhost", extra_origin}) {
    // The allowed origin is echoed back exactly, not as "*". "Vary: Origin" tells caches that the
    // answer depends on that header.
    const auto get = client->Get("/api/configuration", {{"Origin", origin}});
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 200);
    EXPECT_EQ(get->get_header_value("Access-Control-Allow-Origin"), origin);
    EXPECT_EQ(get->get_header_value("Vary"), "Origin");

    // The console reads the error body of a refused POST, so refusals carry the header too.
    const auto refused = client->Post("/api/configuration", {{"Origin", origin}}, "{}", "application/json");
    // An empty object is refused with 400, so this checks that the header also appears on an error
    // answer.
    EXPECT_EQ(refused->status, 400);
    EXPECT_EQ(refused->get_header_value("Access-Control-Allow-Origin"), origin);
  }
  // A request without an Origin header is served, but no CORS header is added.
  const auto without_origin = client->Get("/api/events");
  EXPECT_EQ(without_origin->status, 200);
  EXPECT_FALSE(without_origin->has_header("Access-Control-Allow-Origin"));
}

TEST_F(HttpAccessTest, PreflightAnswersOnlyAllowedOrigins) {
  auto client = service_.client();
  const httplib::Headers preflight{{"Origin", "quellwatch://localhost"},
                                   {"Access-Control-Request-Method", "PUT"},
                                   {"Access-Control-Request-Headers", "content-type"}};
  // The requested header is sent in lower case as "content-type" and is answered in the canonical
  // spelling "Content-Type".
  const auto allowed = client->Options("/api/configuration", preflight);
  ASSERT_TRUE(allowed);
  EXPECT_EQ(allowed->status, 204);
  EXPECT_EQ(allowed->get_header_value("Access-Control-Allow-Origin"), "quellwatch://localhost");
  EXPECT_EQ(allowed->get_header_value("Access-Control-Allow-Methods"), "GET, POST, PUT");
  EXPECT_EQ(allowed->get_header_value("Access-Control-Allow-Headers"), "Content-Type");
  EXPECT_EQ(allowed->get_header_value("Vary"), "Origin");

  // A foreign preflight gets 403 and no allow header, so a browser would not send the real
  // request.
  const auto foreign = client->Options("/api/configuration",
                                       {{"Origin", "https://evil.example"}, {"Access-Control-Request-Method", "PUT"}});
  EXPECT_EQ(foreign->status, 403);
  EXPECT_FALSE(foreign->has_header("Access-Control-Allow-Origin"));
}

TEST_F(HttpAccessTest, ForeignOriginsAreRefusedBeforeAnythingHappens) {
  auto client = service_.client();
  const auto change = contacts_body("attacker@evil.example", "", "", "");
  // The match is exact. An upper-case variant, a suffix after the host, another port, "null" and
  // "*" are all refused.
  for (const std::string& origin :
       std::vector<std::string>{"https://evil.example", "null", "http://localhost:5174", "quellwatch://localhost.evil",
                                "QUELLWATCH://LOCALHOST", "*",
                                // The Windows console's origin: on this platform only a page posing as it can send it.
                                "http://quellwatch.localhost"}) {
    const httplib::Headers headers{{"Origin", origin}};
    // Every refusal must be a 403 with no CORS header and no stored email in its body. This
    // applies to reads as well as writes.
    const auto expect_refused = [&](const httplib::Result& result) {
      ASSERT_TRUE(result);
      EXPECT_EQ(result->status, 403) << origin;
      EXPECT_FALSE(result->has_header("Access-Control-Allow-Origin")) << origin;
      EXPECT_EQ(result->body.find("ops@example.com"), std::string::npos);
    };
    expect_refused(client->Put("/api/configuration", headers, change, "application/json"));
    expect_refused(client->Post("/api/configuration", headers, change, "application/json"));
    expect_refused(client->Get("/api/configuration", headers));
    expect_refused(client->Get("/api/events", headers));
  }
  // The stored email is unchanged after every attempt, so none of the refused PUTs or POSTs took
  // effect.
  EXPECT_EQ(stored_email(), "ops@example.com");
}

TEST_F(HttpAccessTest, RequestsForAnotherHostAreRefused) {
  auto client = service_.client();
  const auto port = std::to_string(service_.port());
  const auto change = contacts_body("attacker@evil.example", "", "", "");
  for (const std::string& host :
       std::vector<std::string>{"evil.example:" + port, "evil.example", "127.0.0.1", "127.0.0.1:1", "localhost",
                                "127.0.0.2:" + port, "0.0.0.0:" + port, "127.0.0.1:" + port + ".evil.example"}) {
    const httplib::Headers headers{{"Host", host}};
    const auto put = client->Put("/api/configuration", headers, change, "application/json");
    ASSERT_TRUE(put);
    EXPECT_EQ(put->status, 421) << host;
    const auto get = client->Get("/api/configuration", headers);
    EXPECT_EQ(get->status, 421) << host;
    EXPECT_EQ(get->body.find("ops@example.com"), std::string::npos);
  }
  EXPECT_EQ(stored_email(), "ops@example.com");
  // The host name is compared without regard to case, so "LocalHost" with the right port is
  // accepted.
  for (const std::string& host :
       std::vector<std::string>{"127.0.0.1:" + port, "localhost:" + port, "LocalHost:" + port}) {
    EXPECT_EQ(client->Get("/api/configuration", {{"Host", host}})->status, 200) << host;
  }
}

// The log is how a reader checks which page a request came from, refused ones included.
TEST_F(HttpAccessTest, LogLinesNameTheOriginOfEachRequest) {
  auto client = service_.client();
  client->Get("/api/anomalies", {{"Origin", "quellwatch://localhost"}});
  client->Get("/api/events", {{"Origin", "https://evil.example"}});
  client->Get("/api/alerts");
  // Each call rereads the whole log, and regex_match must match an entire line. A pattern
  // therefore has to cover the line from the method through to the origin.
  const auto logged = [&](const std::string& pattern) {
    const auto lines = service_.log_lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return std::regex_match(line, std::regex(pattern)); });
  };
  // A line is written after its answer has gone out, on the server's thread, so it may come a little later.
  for (const char* pattern :
       {R"(GET /api/anomalies 200 \d+\.\d ms origin=quellwatch://localhost)",
        R"(GET /api/events 403 \d+\.\d ms origin=https://evil\.example)", R"(GET /api/alerts 200 \d+\.\d ms)"}) {
    // The log is polled up to 300 times, 10 ms apart (about 3 seconds), before the final check
    // reports a missing line.
    for (int i = 0; i < 300 && !logged(pattern); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(logged(pattern)) << pattern;
  }
}
