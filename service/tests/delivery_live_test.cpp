// The worker on its own threads with the real clock, sending to local servers on 127.0.0.1: a quiet host's
// alert is never hidden by a storm, no channel waits for another, and waits count from the server's answer.
// Every time below is a generous bound that shows what caused what; none is a speed target.

#include "deliver/delivery_worker.h"
#include "deliver/senders.h"
#include "detect/anomaly_recorder.h"
#include "store/utc_time.h"
#include "support/eventually.h"
#include "support/fake_server.h"
#include "support/open_database.h"
#include "support/temporary_directory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

using namespace service;
using namespace service::test_support;

namespace {

const store::Contacts kContacts{"ops@example.com", "+15551234567", "123456:ABC-token", "42"};

// The text a person reads: the Bot API's and the gateway's "text", or the mail with its soft line breaks undone.
std::string text_of(const nlohmann::json& entry) {
  if (entry.contains("data")) {
    std::string mail = entry["data"];
    for (auto at = mail.find("=\r\n"); at != std::string::npos; at = mail.find("=\r\n", at)) mail.erase(at, 3);
    return mail;
  }
  return nlohmann::json::parse(entry["body"].get<std::string>())["text"];
}

class LiveDelivery : public ::testing::Test {
 protected:
  void TearDown() override { stop(); }

  void open(const std::string& name, const store::Contacts& contacts = kContacts) {
    stop();
    database_ = open_database(directory_.file(name));
    must(database_->write([&](store::Connection& c) { store::store_contacts(c, contacts); }));
  }

  // clock: the real one unless given.
  void start(deliver::DeliveryWorker::Clock clock = {}) {
    sender_ = std::make_unique<deliver::NetworkSender>(settings_);
    worker_ = std::make_unique<deliver::DeliveryWorker>(
        *database_, settings_, *sender_,
        [this](const std::string& line) {
          std::lock_guard lock(log_mutex_);
          log_.push_back(line);
        },
        3, std::move(clock));
    worker_->start();
  }

  void stop() {
    if (worker_) worker_->stop();
    worker_.reset();
  }

  // Alerts recorded in one transaction, as detection records a batch.
  void record(const std::vector<std::string>& hosts, const std::string& type = "Failed Login Burst") {
    must(database_->write([&](store::Connection& c) {
      store::Transaction transaction(c);
      for (const auto& host : hosts) {
        detect::record_anomaly(c, {store::now_unix_ms(), host, type, "6 failed logins for root"}, {true, 0});
      }
      transaction.commit();
    }));
  }

  std::string state(const char* channel) {
    return must(database_->read([&](store::Connection& c) {
      auto q = c.prepare("SELECT state FROM deliveries WHERE channel = ?1 ORDER BY id DESC LIMIT 1");
      q.bind(1, std::string(channel));
      return q.step() ? q.text(0) : std::string("none");
    }));
  }

  std::int64_t unsent() {
    return must(database_->read([](store::Connection& c) {
      auto q = c.prepare("SELECT count(*) FROM deliveries WHERE state <> 'sent'");
      q.step();
      return q.integer(0);
    }));
  }

  std::string log_text() {
    std::lock_guard lock(log_mutex_);
    std::string all;
    for (const auto& line : log_) all += line + "\n";
    return all;
  }

  TemporaryDirectory directory_;
  std::unique_ptr<store::Database> database_;
  deliver::DeliverySettings settings_;
  std::unique_ptr<deliver::NetworkSender> sender_;
  std::unique_ptr<deliver::DeliveryWorker> worker_;
  std::mutex log_mutex_;
  std::vector<std::string> log_;
};

// Three noise alerts use up the rate limit; while they hold it, 57 more from ten noisy hosts and one from db-01
// wait. When the window opens, every channel's messages name db-01 and every noisy host.
TEST_F(LiveDelivery, AStormOfNoiseNeverHidesAQuietHostsAlert) {
  FakeServer smtp("smtp");
  FakeServer api("http");
  FakeServer gateway("http");
  settings_.email = {
      "smtp://127.0.0.1:" + std::to_string(smtp.port()), "qw@example.org", "", "", smtp.certificate(), 10};
  settings_.telegram.api_base = api.base();
  settings_.sms.url = gateway.base() + "/send";
  settings_.rate_limit = {3, 3};
  open("storm.db");
  start();

  const auto noise = [](int n) { return std::string(n < 10 ? "noise-0" : "noise-") + std::to_string(n); };
  std::vector<std::string> noisy{noise(1), noise(2), noise(3)};
  for (const auto& host : noisy) record({host});
  for (const auto* server : {&smtp, &api, &gateway}) ASSERT_EQ(server->wait_for(3).size(), 3U) << log_text();
  std::vector<std::string> storm;
  for (int i = 0; i < 57; ++i) storm.push_back(noise(4 + i % 10));
  record(storm);
  record({"db-01"}, "Suspicious Login Location");
  ASSERT_TRUE(eventually([&] { return unsent() == 0; }, std::chrono::seconds(60))) << log_text();

  for (int i = 4; i <= 13; ++i) noisy.push_back(noise(i));
  for (const auto* server : {&smtp, &api, &gateway}) {
    std::string delivered;
    for (const auto& entry : server->received()) delivered += text_of(entry) + "\n----\n";
    EXPECT_NE(delivered.find("db-01"), std::string::npos) << delivered;
    for (const auto& host : noisy) EXPECT_NE(delivered.find(host), std::string::npos) << host << "\n" << delivered;
  }
}

// A mail server that takes the connection and never answers, and a Bot API that holds its answer: the Telegram
// request arrives while the mail attempt is still under way, and the SMS while the Telegram one is.
TEST_F(LiveDelivery, NoChannelWaitsForAnother) {
  FakeServer silent_smtp("smtp", {"--silent"});
  FakeServer api("http", {}, {{{"delay", 6}}});
  FakeServer gateway("http");
  settings_.email = {"smtp://127.0.0.1:" + std::to_string(silent_smtp.port()), "qw@example.org", "", "", "", 20};
  settings_.telegram.api_base = api.base();
  settings_.sms.url = gateway.base() + "/send";
  open("channels.db");
  start();
  record({"web-01"});

  ASSERT_EQ(silent_smtp.wait_for(1).size(), 1U) << log_text();
  ASSERT_EQ(api.wait_for(1).size(), 1U) << log_text();
  EXPECT_EQ(state(deliver::kEmailChannel), "sending");  // the mail attempt has not ended
  ASSERT_EQ(gateway.wait_for(1).size(), 1U) << log_text();
  EXPECT_EQ(state(deliver::kTelegramChannel), "sending");  // its answer is still held
  EXPECT_TRUE(eventually([&] { return state(deliver::kSmsChannel) == "sent"; })) << log_text();
}

// The next attempt comes the server's retry_after, or the back-off, after its answer, however long the answer took.
TEST_F(LiveDelivery, TheWaitBeforeARetryCountsFromTheAnswer) {
  struct Case {
    const char* name;
    nlohmann::json first_answer;
    double least_gap_seconds;
  };
  const Case cases[] = {
      {"429 with retry_after 4",
       {{"status", 429},
        {"delay", 2},
        {"body", {{"ok", false}, {"error_code", 429}, {"parameters", {{"retry_after", 4}}}}}},
       4},
      // The back-off's first delay is 2 s, of which half is fixed.
      {"503", {{"status", 503}, {"delay", 2}, {"body", {{"ok", false}}}}, 1},
  };
  int n = 0;
  for (const auto& c : cases) {
    FakeServer api("http", {}, {c.first_answer});
    settings_.telegram.api_base = api.base();
    settings_.retry = {2, 60, 5};
    open("retry" + std::to_string(++n) + ".db", {"", "", kContacts.telegram_bot_token, kContacts.telegram_chat_id});
    start();
    record({"web-01"});
    const auto received = api.wait_for(2);
    ASSERT_EQ(received.size(), 2U) << c.name << "\n" << log_text();
    const auto answered = api.answered();
    ASSERT_GE(answered.size(), 1U);
    EXPECT_EQ(answered[0]["status"], c.first_answer["status"]);
    // Times are kept in whole milliseconds.
    EXPECT_GE(received[1]["at"].get<double>() - answered[0]["at"].get<double>(), c.least_gap_seconds - 0.002) << c.name;
    EXPECT_TRUE(eventually([&] { return state(deliver::kTelegramChannel) == "sent"; })) << c.name;
    stop();
  }
}

// A round begins by reading the clock, so counting its readings counts the worker's looks at the outbox: none
// while nothing is queued, and a queued row is sent all the same.
TEST_F(LiveDelivery, AnIdleWorkerDoesNotLookAtTheOutbox) {
  FakeServer api("http");
  settings_.telegram.api_base = api.base();
  open("idle.db", {"", "", kContacts.telegram_bot_token, kContacts.telegram_chat_id});
  std::atomic<int> readings{0};
  start([&readings] {
    ++readings;
    return store::now_unix_ms();
  });
  ASSERT_TRUE(eventually([&] { return readings >= 4; }));  // the recovery and each channel's first round
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int settled = readings;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(readings.load(), settled);

  record({"web-01"});
  ASSERT_EQ(api.wait_for(1).size(), 1U) << log_text();
  EXPECT_TRUE(eventually([&] { return state(deliver::kTelegramChannel) == "sent"; }));
  stop();  // before the counter goes
}

}  // namespace
