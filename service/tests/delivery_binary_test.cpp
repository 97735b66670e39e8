// The built program delivering: killed (SIGKILL) while a message is in flight, then started again, it sends
// what was not yet sent (the interrupted message once more) and nothing it had recorded as sent.

#include "deliver/outbox.h"
#include "detect/anomaly_recorder.h"
#include "support/child_process.h"
#include "support/fake_server.h"
#include "support/open_database.h"
#include "support/temporary_directory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <thread>

using namespace service;
using namespace service::test_support;

namespace {

// Opens its own connection to the database file and counts the deliveries rows in each state, so
// the test can see what the program left behind after being killed or stopped.
std::map<std::string, std::int64_t> delivery_states(const std::string& path) {
  auto database = open_database(path);
  return must(database->read([](store::Connection& c) {
    std::map<std::string, std::int64_t> counts;
    auto q = c.prepare("SELECT state, count(*) FROM deliveries GROUP BY state");
    while (q.step()) counts[q.text(0)] = q.integer(1);
    return counts;
  }));
}

// Writes the settings JSON and limits the file to owner read and write (0600); the last test shows
// the program refusing to start when others may read or write the file.
std::string settings_file(const TemporaryDirectory& directory, const nlohmann::json& settings) {
  const auto path = directory.file("service.json");
  std::ofstream(path) << settings.dump();
  chmod(path.c_str(), 0600);
  return path;
}

TEST(DeliveryAcrossACrash, KilledMidSendThenRestartedDeliversWhatWasNotYetSent) {
  // The third request hangs: the program is killed while that message is in flight.
  FakeServer api("http", {}, {{{"status", 200}}, {{"status", 200}}, {{"delay", 60}}});
  TemporaryDirectory directory;
  const auto db = directory.file("service.db");
  {
    auto database = open_database(db);
    must(database->write([](store::Connection& c) {
      store::store_contacts(c, {"", "", "123456:ABC", "42"});
      // Only Telegram contacts are stored, so each of the six anomalies, on hosts web-00 to
      // web-05, gives one Telegram delivery row.
      for (int i = 0; i < 6; ++i) {
        detect::record_anomaly(c, {1'800'000'000'000 + i, "web-0" + std::to_string(i), "Failed Login Burst", "x"},
                               {true, 0});
      }
    }));
  }
  const auto settings = settings_file(
      directory, {{"delivery", {{"telegram", {{"apiBase", api.base()}}}, {"rateLimit", {{"maxMessages", 100}}}}}});
  const std::vector<std::string> command{SERVICE_BINARY, "--db", db, "--port", "0", "--settings", settings};

  {
    ChildProcess first(command, directory.file("first.out"));
    // The first two requests are answered with 200 and the third is held, so once three have
    // arrived, the third message is in flight.
    ASSERT_EQ(api.wait_for(3).size(), 3U) << first.err();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    first.signal(SIGKILL);
    // A child ended by a signal is reported as 128 plus the signal number, here 128 + 9 = 137.
    EXPECT_EQ(first.wait_for_exit(), 128 + SIGKILL);
  }
  // After the kill, the two answered rows are sent, the one in flight is left as sending, and the
  // last three were never picked up.
  EXPECT_EQ(delivery_states(db), (std::map<std::string, std::int64_t>{{"sent", 2}, {"sending", 1}, {"queued", 3}}));

  ChildProcess second(command, directory.file("second.out"));
  // The fake server counts requests from both runs: 3 from the first plus 4 from the second (the
  // interrupted one again and the three queued) make 7.
  const auto received = api.wait_for(7);
  // Polls up to 100 times, 50 ms apart, so the second run has about 5 s to mark all six rows sent.
  for (int i = 0; i < 100 && delivery_states(db) != std::map<std::string, std::int64_t>{{"sent", 6}}; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(delivery_states(db), (std::map<std::string, std::int64_t>{{"sent", 6}}));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // nothing more may come
  std::map<std::string, int> per_host;
  for (const auto& request : api.received()) {
    const auto text = nlohmann::json::parse(request["body"].get<std::string>())["text"].get<std::string>();
    // Each message text names its host; the six characters starting at "web-0" give web-00 through
    // web-05.
    ++per_host[text.substr(text.find("web-0"), 6)];
  }
  // Only web-02, the third message and the one in flight at the kill, arrives twice; the two
  // recorded as sent are not repeated.
  EXPECT_EQ(per_host, (std::map<std::string, int>{
                          {"web-00", 1}, {"web-01", 1}, {"web-02", 2}, {"web-03", 1}, {"web-04", 1}, {"web-05", 1}}));
  EXPECT_NE(second.err().find("1 deliveries interrupted by a stop are queued again"), std::string::npos)
      << second.err();
  // A SIGTERM ends the program with status 0, unlike the SIGKILL above.
  second.signal(SIGTERM);
  EXPECT_EQ(second.wait_for_exit(), 0) << second.err();
}

TEST(DeliveryCommand, SendTestAlertPrintsEachChannelsOutcome) {
  FakeServer api("http");
  TemporaryDirectory directory;
  const auto db = directory.file("service.db");
  {
    auto database = open_database(db);
    must(database->write([](store::Connection& c) { store::store_contacts(c, {"ops@example.com", "", "1:A", "42"}); }));
  }
  const auto settings = settings_file(directory, {{"delivery", {{"telegram", {{"apiBase", api.base()}}}}}});
  ChildProcess run({SERVICE_BINARY, "--db", db, "--settings", settings, "--send-test-alert"}, directory.file("out"));
  // E-mail and Telegram contacts are stored but no mail server is set, so one channel fails and
  // the run ends with status 1; the phone number is empty, so SMS is not listed.
  EXPECT_EQ(run.wait_for_exit(20000), 1);  // e-mail is not set up here
  EXPECT_EQ(run.out(),
            "Email: failed: e-mail delivery is not set up (delivery.email.server)\n"
            "Telegram: sent\n");
  // Only the Telegram channel reached the fake Bot API, with one request whose body holds the test
  // alert text.
  ASSERT_EQ(api.received().size(), 1U);
  EXPECT_NE(api.received()[0]["body"].get<std::string>().find("test alert"), std::string::npos);
}

// Each settings problem stops the program before it starts, with status 2 and a message on stderr
// naming the cause.
TEST(DeliveryCommand, SettingsThatCannotBeTrustedOrReadStopTheStart) {
  TemporaryDirectory directory;
  const auto open_to_all = directory.file("open.json");
  std::ofstream(open_to_all) << "{}";
  // 0644 lets other users read the file, which the program refuses even though the content is an
  // empty object.
  chmod(open_to_all.c_str(), 0644);
  const auto unknown = directory.file("unknown.json");
  // A key the settings reader does not know, under delivery.email, is refused by its full dotted
  // path.
  std::ofstream(unknown) << R"({"delivery": {"email": {"port": 25}}})";
  chmod(unknown.c_str(), 0600);
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {open_to_all, "readable or writable by others"},
      {unknown, "settings: delivery.email.port: unknown key"},
      {directory.file("missing.json"), "No such file"},
  };
  for (const auto& c : cases) {
    ChildProcess run({SERVICE_BINARY, "--db", directory.file("x.db"), "--port", "0", "--settings", c.path},
                     directory.file("out"));
    EXPECT_EQ(run.wait_for_exit(), 2) << c.path;
    EXPECT_NE(run.err().find(c.message), std::string::npos) << run.err();
  }
}

}  // namespace
