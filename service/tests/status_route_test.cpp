// GET /api/status: what the sources publish and every host's thresholds, behind the same front door as every other
// route.

#include "http/api_server.h"
#include "sources/source_status.h"
#include "store/host_thresholds.h"
#include "support/open_database.h"
#include "support/temporary_directory.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <thread>

using namespace service;

namespace {

// The front door over a database and a status board, on a free port, until the end of the test.
class StatusServer {
 public:
  // `settings.status` keeps the board's address, so the board must outlive the server. Binding
  // port 0 takes a free port, and `must` fails the test when binding fails. The loop waits until
  // the server runs, so the first request never meets a server that is still starting.
  StatusServer(store::Database& database, const sources::StatusBoard& board) {
    http::ServerSettings settings;
    settings.status = &board;
    server_ = std::make_unique<http::ApiServer>(database, settings);
    port_ = test_support::must(server_->bind(0));
    serving_ = std::thread([this] { (void)server_->run(); });
    while (!server_->running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Stopping comes first so `run` can return on the other thread and the join can end.
  ~StatusServer() {
    server_->stop();
    serving_.join();
  }
  // A new client for each call, aimed at the loopback address and the bound port.
  httplib::Client client() const { return httplib::Client("127.0.0.1", port_); }

 private:
  std::unique_ptr<http::ApiServer> server_;
  int port_ = 0;
  std::thread serving_;
};

}  // namespace

// A published status must come back through the route unchanged in shape. Requests from a foreign
// origin and any method other than GET are turned away.
TEST(StatusRoute, AnswersWhatTheSourcesPublishUnderTheFrontDoorsRules) {
  test_support::TemporaryDirectory directory;
  auto database = test_support::open_database(directory.file("service.db"));
  sources::StatusBoard board;
  // Published before the server starts, with a path byte that is not valid UTF-8.
  board.publish("files", {{"name", "files"},
                          {"state", "watching"},
                          {"roots", {{{"path", std::string("/etc/\xff")}, {"state", "watching"}}}},
                          {"problems", {"queue overflow at 2026-12-15T00:00:00.000Z, recovered by rescan"}}});
  StatusServer server(*database, board);
  auto client = server.client();
  const auto answer = client.Get("/api/status");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  const auto body = nlohmann::json::parse(answer->body);
  EXPECT_EQ(body["sources"][0]["state"], "watching");
  // The invalid byte comes back replaced by the bytes expected here, so the JSON still serialises.
  EXPECT_EQ(body["sources"][0]["roots"][0]["path"], "/etc/\xef\xbf\xbd") << "a path that is not UTF-8 still answers";
  EXPECT_NE(body["sources"][0]["problems"][0].get<std::string>().find("queue overflow"), std::string::npos);
  // With no thresholds stored, the member is an empty array, not absent or null.
  EXPECT_EQ(body["thresholds"], nlohmann::json::array()) << "no host known yet";

  // A request carrying a foreign `Origin` header is refused with 403 even on this read-only route.
  const auto foreign = client.Get("/api/status", {{"Origin", "http://attacker.example"}});
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->status, 403);
  // The route has no POST handler, so anything but 200 passes.
  const auto posted = client.Post("/api/status", "{}", "application/json");
  ASSERT_TRUE(posted);
  EXPECT_NE(posted->status, 200) << "read-only";
}

// Each host comes back with all four measures, each giving its value, source, times and days.
TEST(StatusRoute, ListsEveryHostsFourThresholdsWithSourceAndHistory) {
  test_support::TemporaryDirectory directory;
  auto database = test_support::open_database(directory.file("service.db"));
  // One day in milliseconds.
  constexpr std::int64_t kDay = 24LL * 3600 * 1000;
  constexpr std::int64_t kAt = 1'800'000'000'000;  // 2027-01-15T08:00:00.000Z
  // Every host starts with all four measures at 5 from "default", with every time and count 0.
  test_support::must(database->write([&](store::Connection& c) {
    for (const char* host : {"web-01", "db-01"}) {
      for (const char* measure : {"maxFailedLogins", "maxFileDeletes", "maxFileCreates", "maxFileModifies"}) {
        store::store_host_threshold(c, {host, measure, 5, "default", 0, 0, 0, 0});
      }
    }
    // Written after the defaults, so it replaces web-01's failed-login threshold. 3 * kDay + 5 ms
    // comes back as "days": 3, so days are whole days rounded down. The third field becomes
    // `changedAt` and the fourth `learnedAt`.
    store::store_host_threshold(c, {"web-01", "maxFailedLogins", 8, "learned", kAt, kAt + 1, 3 * kDay + 5, kAt});
    store::store_host_threshold(c, {"web-01", "maxFileDeletes", 30, "pinned", kAt, 0, 0, 0});
  }));
  sources::StatusBoard board;
  StatusServer server(*database, board);
  auto client = server.client();
  const auto answer = client.Get("/api/status");
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 200);
  const auto body = nlohmann::json::parse(answer->body);
  // With nothing published, `sources` is still present as an empty array.
  EXPECT_EQ(body["sources"], nlohmann::json::array()) << "the sources' member stays";
  const auto& hosts = body["thresholds"];
  // Hosts are ordered by hostname, so db-01 comes first although web-01 was written first.
  ASSERT_EQ(hosts.size(), 2u);
  EXPECT_EQ(hosts[0]["hostname"], "db-01");
  EXPECT_EQ(hosts[1]["hostname"], "web-01");
  EXPECT_EQ(hosts[1]["maxFailedLogins"], nlohmann::json({{"value", 8},
                                                         {"source", "learned"},
                                                         {"changedAt", "2027-01-15T08:00:00.000Z"},
                                                         {"learnedAt", "2027-01-15T08:00:00.001Z"},
                                                         {"days", 3}}));
  EXPECT_EQ(hosts[1]["maxFileDeletes"]["source"], "pinned");
  // Zero times come back as null, not as a timestamp for 0.
  EXPECT_EQ(hosts[0]["maxFileModifies"],
            nlohmann::json(
                {{"value", 5}, {"source", "default"}, {"changedAt", nullptr}, {"learnedAt", nullptr}, {"days", 0}}));
}
