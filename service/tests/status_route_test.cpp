// GET /api/status: what the sources publish, behind the same front door as every other route.

#include "http/api_server.h"
#include "sources/source_status.h"
#include "support/open_database.h"
#include "support/temporary_directory.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

using namespace service;

TEST(StatusRoute, AnswersWhatTheSourcesPublishUnderTheFrontDoorsRules) {
  test_support::TemporaryDirectory directory;
  auto database = test_support::open_database(directory.file("service.db"));
  sources::StatusBoard board;
  board.publish("files", {{"name", "files"},
                          {"state", "watching"},
                          {"roots", {{{"path", std::string("/etc/\xff")}, {"state", "watching"}}}},
                          {"problems", {"queue overflow at 2026-12-15T00:00:00.000Z, recovered by rescan"}}});
  http::ServerSettings settings;
  settings.status = &board;
  http::ApiServer server(*database, settings);
  const int port = test_support::must(server.bind(0));
  std::thread serving([&] { (void)server.run(); });
  while (!server.running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  httplib::Client client("127.0.0.1", port);
  const auto answer = client.Get("/api/status");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  const auto body = nlohmann::json::parse(answer->body);
  EXPECT_EQ(body["sources"][0]["state"], "watching");
  EXPECT_EQ(body["sources"][0]["roots"][0]["path"], "/etc/\xef\xbf\xbd") << "a path that is not UTF-8 still answers";
  EXPECT_NE(body["sources"][0]["problems"][0].get<std::string>().find("queue overflow"), std::string::npos);

  const auto foreign = client.Get("/api/status", {{"Origin", "http://attacker.example"}});
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->status, 403);
  const auto posted = client.Post("/api/status", "{}", "application/json");
  ASSERT_TRUE(posted);
  EXPECT_NE(posted->status, 200) << "read-only";

  server.stop();
  serving.join();
}
