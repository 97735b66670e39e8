// Retention in the built program: a pass on start over a store holding months of events, what the console then
// reads, what status says is kept, and a console save answered while a long pass goes on.

#include "store/database.h"
#include "store/record_writer.h"
#include "store/utc_time.h"
#include "support/child_process.h"
#include "support/http_expectations.h"
#include "support/open_database.h"
#include "support/sample_event.h"
#include "support/temporary_directory.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/stat.h>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>

using namespace service;
using namespace service::test_support;

namespace {

// All times here are Unix milliseconds.
constexpr std::int64_t kDayMs = 86'400'000;

// Polls every 50 ms until check is true or the limit passes; false on timeout lets the caller's
// ASSERT print the service's stderr.
bool eventually(const std::function<bool()>& check, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The service over a database the test has filled, keeping events `days` days; no source of its own.
class ServiceWithRetention {
 public:
  ServiceWithRetention(TemporaryDirectory& directory, int days) {
    const auto settings = directory.file("service.json");
    // Journal and file sources are off, so the store holds only the rows the test wrote.
    std::ofstream(settings)
        << R"({"journal": {"local": false}, "files": {"enabled": false}, "store": {"retentionDays": )" << days << "}}";
    ::chmod(settings.c_str(), 0600);
    process_ =
        std::make_unique<ChildProcess>(std::vector<std::string>{SERVICE_BINARY, "--db", directory.file("service.db"),
                                                                "--port", "0", "--settings", settings},
                                       directory.file("out"));
    const auto line = process_->first_line();
    if (!line) throw std::runtime_error("the service did not start: " + process_->err());
    // The port is the digits after the last colon of the first line, e.g. 40123 from
    // "...127.0.0.1:40123".
    client_ = std::make_unique<httplib::Client>("127.0.0.1", std::stoi(line->substr(line->rfind(':') + 1)));
    client_->set_read_timeout(std::chrono::seconds(30));
  }

  httplib::Client& client() { return *client_; }
  ChildProcess& process() { return *process_; }
  // Read fresh on each call, so polling sees the pass start and finish.
  nlohmann::json retention() { return json_of(client_->Get("/api/status"))["retention"]; }
  std::int64_t total(const std::string& query) {
    return json_of(client_->Get("/api/events?page=1&pageSize=10&sortBy=timestamp&sortDir=desc" + query))["totalCount"];
  }

 private:
  std::unique_ptr<ChildProcess> process_;
  std::unique_ptr<httplib::Client> client_;
};

TEST(RetentionBinary, EventsPastTheirAgeAreGoneOnStartCountsAndSearchesAgreeAndStatusSaysWhatIsKept) {
  TemporaryDirectory directory;
  const auto now = store::now_unix_ms();
  const auto first_kept_ms = now - 2 * kDayMs;
  {
    auto database = open_database(directory.file("service.db"));
    std::vector<store::Event> events;
    // 3000 events one second apart, 45 days old, all past the 30-day limit; odd i is alice.
    for (int i = 0; i < 3000; ++i) events.push_back(event_at(now - 45 * kDayMs + i * 1000, i % 2 ? "alice" : "bob"));
    // 300 events from two days ago; i divisible by 3 is alice, giving 100 alice rows (i = 0, 3,
    // ..., 297).
    for (int i = 0; i < 300; ++i) events.push_back(event_at(first_kept_ms + i * 1000, i % 3 ? "bob" : "alice"));
    must(database->write([&](store::Connection& c) {
      store::Transaction transaction(c);
      store::insert_events(c, events);
      // Anomalies and alerts stay four times as long as events: 120 days here.
      for (const std::int64_t days : {200, 100}) {
        store::insert_anomaly(c, {now - days * kDayMs, "web-01", "FailedLogins", "too many"});
        store::insert_alert(c, {now - days * kDayMs, "FailedLogins", "email", "web-01", "sent"});
      }
      transaction.commit();
    }));
  }
  ServiceWithRetention service(directory, 30);
  // lastRun becomes a string once a pass has finished.
  ASSERT_TRUE(eventually([&] { return service.retention()["lastRun"].is_string(); })) << service.process().err();

  EXPECT_EQ(service.total(""), 300);
  EXPECT_EQ(service.total("&search=alice"), 100);
  EXPECT_EQ(service.total("&search=web-01"), 300);
  // substr(0, 10) keeps the date part of the ISO time; a range from 60 to 40 days ago covers only
  // deleted rows, so the count must be 0.
  EXPECT_EQ(service.total("&startDate=" + store::iso_utc_millis(now - 60 * kDayMs).substr(0, 10) +
                          "&endDate=" + store::iso_utc_millis(now - 40 * kDayMs).substr(0, 10)),
            0);
  EXPECT_EQ(json_of(service.client().Get("/api/anomalies?page=1&pageSize=10"))["totalCount"], 1);
  EXPECT_EQ(json_of(service.client().Get("/api/alerts?page=1&pageSize=10"))["totalCount"], 1);

  const auto retention = service.retention();
  EXPECT_EQ(retention["events"]["days"], 30);
  EXPECT_TRUE(retention["events"]["maxBytes"].is_null());
  EXPECT_EQ(retention["events"]["deletedSinceStart"], 3000);
  EXPECT_EQ(retention["events"]["oldest"], store::iso_utc_millis(first_kept_ms));
  EXPECT_EQ(retention["anomalies"]["days"], 120);
  EXPECT_EQ(retention["anomalies"]["deletedSinceStart"], 1);
  EXPECT_EQ(retention["alerts"]["days"], 120);
  EXPECT_EQ(retention["alerts"]["deletedSinceStart"], 1);
  EXPECT_EQ(retention["running"], false);
  EXPECT_GT(retention["databaseBytes"].get<std::int64_t>(), 0);
  EXPECT_EQ(retention["freedSpace"], "returned to the file system");
  EXPECT_FALSE(retention.contains("problem")) << retention.dump();

  // A SIGTERM must end the service with exit code 0, so its log is complete for the checks below.
  service.process().signal(SIGTERM);
  EXPECT_EQ(service.process().wait_for_exit(), 0);
  const auto log = service.process().err();
  EXPECT_NE(log.find("retention: deleted 3000 events older than 30 days"), std::string::npos) << log;
  EXPECT_EQ(log.find("web-01"), std::string::npos) << "the log gives counts, not contents";
}

TEST(RetentionBinary, AConsoleSaveDuringALongPassIsAnsweredWhileThePassGoesOn) {
  TemporaryDirectory directory;
  const auto now = store::now_unix_ms();
  constexpr std::int64_t kOldEvents = 100'000;
  {
    auto database = open_database(directory.file("service.db"));
    std::int64_t made = 0;
    must(database->write([&](store::Connection& c) {
      // The generator yields events until it returns nullopt: 100,000 events 20 ms apart, starting
      // 60 days ago, all past the 30-day limit.
      store::bulk_load_events(c, [&]() -> std::optional<store::Event> {
        if (made == kOldEvents) return std::nullopt;
        return event_at(now - 60 * kDayMs + 20 * (made++), "carol");
      });
    }));
  }
  ServiceWithRetention service(directory, 30);
  // The save is sent only once status reports a pass running.
  ASSERT_TRUE(eventually([&] { return service.retention()["running"] == true; })) << service.process().err();
  const auto began = std::chrono::steady_clock::now();

  const auto saved =
      service.client().Put("/api/configuration", contacts_body("ops@example.com", "", "", ""), "application/json");
  const auto answered = std::chrono::steady_clock::now();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, 200) << saved->body;
  EXPECT_EQ(service.retention()["running"], true) << "answered while the pass went on, not once it was over";

  // Up to 100 seconds for the pass to end, after which every old event is gone and the saved email
  // remains.
  ASSERT_TRUE(eventually([&] { return service.retention()["running"] == false; }, std::chrono::seconds(100)));
  const auto retention = service.retention();
  EXPECT_EQ(retention["events"]["deletedSinceStart"], kOldEvents);
  EXPECT_EQ(service.total(""), 0);
  EXPECT_EQ(json_of(service.client().Get("/api/configuration"))["Email"], "ops@example.com");
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  std::cout << "[ figures  ] save answered in " << duration_cast<milliseconds>(answered - began).count()
            << " ms; the pass over " << kOldEvents << " events went on "
            << duration_cast<milliseconds>(std::chrono::steady_clock::now() - began).count() << " ms\n";
}

}  // namespace
