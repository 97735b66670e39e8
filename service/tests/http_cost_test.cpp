// Requests that would cost the service more than they should: searches that run on and on, writes that wait
// for another program's lock, a database file cut short under the running service.

#include "demo/demo_seeder.h"
#include "http/api_server.h"
#include "http/paged_query.h"
#include "store/list_query.h"
#include "support/http_expectations.h"
#include "support/open_database.h"
#include "support/running_service.h"
#include "support/temporary_directory.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

using namespace service;
using namespace service::test_support;
using namespace std::chrono_literals;

namespace {

constexpr std::int64_t kSeedTime = 1765700000000;

bool logged(RunningService& service, const std::string& text) {
  const auto lines = service.log_lines();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// "Another program": its own connection to the service's database file, holding the write lock.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("cannot open " + path);
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string("cannot take the write lock: ") + sqlite3_errmsg(db_));
    }
  }
  ~LockHolder() {
    release();
    sqlite3_close(db_);
  }
  void release() {
    if (held_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    held_ = false;
  }

 private:
  sqlite3* db_ = nullptr;
  bool held_ = true;
};

}  // namespace

// A search whose budget is spent stops there: refused with 503 and Retry-After, logged, while requests
// without a search keep their answers. The budget here is nil, so the search stops at its first check.
TEST(HttpCost, ASearchStopsWhenItsBudgetIsSpentAndOthersAreStillAnswered) {
  http::ListBudgets budgets;
  budgets.search = 0ms;
  RunningService service({}, store::SearchMethod::full_text_index, {}, budgets);
  test_support::must(demo::seed_demo(service.database(), 2000, kSeedTime, 3));
  auto client = service.client();
  std::string search;
  while (search.size() + 2 <= http::kLongestSearch) search += "in";

  for (const auto& phrase : {search, std::string("alice")}) {
    const auto stopped = client->Get("/api/events", httplib::Params{{"search", phrase}}, httplib::Headers{});
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->status, 503) << phrase;
    EXPECT_EQ(stopped->get_header_value("Retry-After"), "1");
    EXPECT_TRUE(json_of(stopped)["error"].is_string());
  }
  EXPECT_TRUE(logged(service, "GET /api/events: The search stopped: out of time"));
  const auto poll = client->Get("/api/events?page=1&pageSize=10&sortBy=timestamp&sortDir=desc");
  ASSERT_TRUE(poll);
  EXPECT_EQ(poll->status, 200);
  EXPECT_EQ(json_of(poll)["totalCount"], 2000);
}

// A read stops once its client has closed the connection: no one is left to read the answer.
TEST(HttpCost, AReadStopsWhenItsClientHasGone) {
  TemporaryDirectory directory;
  auto database = open_database(directory.file("gone.db"));
  test_support::must(demo::seed_demo(*database, 2000, kSeedTime, 3));
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  store::ListRequest request;
  request.search = "alice";

  store::QueryBudget watching{std::chrono::steady_clock::now() + 60s, ends[0]};
  const auto answered = database->read(
      [&](store::Connection& c) {
        return store::query_list(c, store::events_table(), request, store::SearchMethod::full_text_index);
      },
      &watching);
  ASSERT_TRUE(answered) << answered.error().message;
  EXPECT_GT(answered->total_count, 0);

  ::close(ends[1]);
  store::QueryBudget gone{std::chrono::steady_clock::now() + 60s, ends[0]};
  const auto stopped = database->read(
      [&](store::Connection& c) {
        return store::query_list(c, store::events_table(), request, store::SearchMethod::full_text_index);
      },
      &gone);
  EXPECT_FALSE(stopped);
  EXPECT_EQ(gone.stopped, store::QueryBudget::Stop::client_gone);
  ::close(ends[0]);

  // The connection is whole again for the next read.
  const auto next = database->read([&](store::Connection& c) {
    return store::query_list(c, store::events_table(), request, store::SearchMethod::full_text_index);
  });
  ASSERT_TRUE(next);
  EXPECT_EQ(next->total_count, answered->total_count);
}

// A write whose lock another program holds past the request's deadline is refused before that deadline, and
// commits nothing even once the lock is free; a lock held briefly is waited for.
TEST(HttpCost, AWriteEitherCommitsOrIsRefusedBeforeItsDeadline) {
  http::ConnectionLimits limits;
  limits.request_deadline = 2s;
  RunningService service({}, store::SearchMethod::full_text_index, limits);
  auto client = service.client();
  ASSERT_EQ(client->Put("/api/configuration", contacts_body("kept@example.com", "", "1:KEPT", "5"), "application/json")
                ->status,
            200);

  {
    LockHolder holder(service.database().path());
    const auto put =
        client->Put("/api/configuration", contacts_body("lost@example.com", "", "1:LOST", "6"), "application/json");
    ASSERT_TRUE(put) << "the connection was closed without an answer";
    EXPECT_EQ(put->status, 503);
    EXPECT_EQ(put->get_header_value("Retry-After"), "1");
    EXPECT_EQ(put->get_header_value("Content-Type").rfind("text/plain", 0), 0u);
    const auto post =
        client->Post("/api/configuration", contacts_body("lost@example.com", "", "", ""), "application/json");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 503);
    std::this_thread::sleep_for(500ms);  // past the deadline, as the lock holder still is
  }
  std::this_thread::sleep_for(300ms);
  auto stored = json_of(client->Get("/api/configuration"));
  EXPECT_EQ(stored["Email"], "kept@example.com");
  EXPECT_EQ(stored["TelegramBotToken"], "1:KEPT");
  EXPECT_TRUE(logged(service, "PUT /api/configuration: Waiting for the database's write lock stopped: out of time"));

  {
    auto holder = std::make_unique<LockHolder>(service.database().path());
    std::thread release([&] {
      std::this_thread::sleep_for(300ms);
      holder->release();
    });
    const auto put =
        client->Put("/api/configuration", contacts_body("new@example.com", "", "1:NEW", "7"), "application/json");
    release.join();
    ASSERT_TRUE(put);
    EXPECT_EQ(put->status, 200);
  }
  stored = json_of(client->Get("/api/configuration"));
  EXPECT_EQ(stored["Email"], "new@example.com");
  EXPECT_EQ(stored["TelegramBotToken"], "1:NEW");
}

// A database file cut short while the service reads it is an error the request is answered with, not the end
// of the process (memory-mapped reads of the missing pages would end it with SIGBUS).
TEST(HttpCost, ADatabaseFileCutShortIsAnErrorAndTheServiceStaysUp) {
  RunningService service;
  test_support::must(demo::seed_demo(service.database(), 3000, kSeedTime, 5));
  // Everything into the main file, so that cutting it loses pages the readers need.
  test_support::must(
      service.database().write([](store::Connection& c) { c.execute("PRAGMA wal_checkpoint(TRUNCATE)"); }));
  auto client = service.client();
  for (const char* sort : {"timestamp", "username", "hostname", "message"}) {
    ASSERT_EQ(client->Get("/api/events", httplib::Params{{"sortBy", sort}, {"page", "30"}}, httplib::Headers{})->status,
              200)
        << sort;
  }
  ASSERT_GT(std::filesystem::file_size(service.database().path()), 64u * 1024);

  std::filesystem::resize_file(service.database().path(), 8192);
  int failed = 0;
  for (const char* sort : {"timestamp", "username", "hostname", "message"}) {
    const auto answer = client->Get(
        "/api/events", httplib::Params{{"sortBy", sort}, {"page", "31"}, {"search", "alice"}}, httplib::Headers{});
    ASSERT_TRUE(answer) << sort;
    EXPECT_NE(answer->status, 200) << sort;
    failed += answer->status == 500 ? 1 : 0;
  }
  EXPECT_EQ(failed, 4);
  EXPECT_TRUE(logged(service, "damaged or was cut short"));
  // Still serving: every request gets an answer.
  const auto configuration = client->Get("/api/configuration");
  ASSERT_TRUE(configuration);
  EXPECT_TRUE(configuration->status == 200 || configuration->status == 500);
}
