// The outbox and its worker with a scripted sender and a clock the test moves: rate limit and digests, retries
// and giving up, crashes between marking and sending, the cool-down, and what the alert list shows.

#include "deliver/delivery_worker.h"
#include "deliver/outbox.h"
#include "detect/anomaly_recorder.h"
#include "store/record_writer.h"
#include "support/http_expectations.h"
#include "support/open_database.h"
#include "support/running_service.h"
#include "support/temporary_directory.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

using namespace service;
using namespace service::test_support;
using deliver::SendOutcome;

namespace {

// The base time in milliseconds for these tests.
constexpr std::int64_t kStart = 1'800'000'000'000;

struct Sent {
  std::int64_t at_ms;
  std::string channel;
  deliver::OutgoingMessage message;
};

// send records each call with the test clock and returns script(n), where n is the 1-based count
// of all calls so far. The default script returns a default SendOutcome, which these tests see end
// as "sent".
class ScriptedSender final : public deliver::Sender {
 public:
  std::function<SendOutcome(int attempt)> script = [](int) { return SendOutcome{}; };
  std::vector<Sent> calls;
  // Set by settle. The worker's clock callback reads it, so each send is stamped with the test's
  // time.
  std::int64_t now_ms = 0;

  SendOutcome send(const std::string& channel, const store::Contacts&,
                   const deliver::OutgoingMessage& message) override {
    calls.push_back({now_ms, channel, message});
    return script(static_cast<int>(calls.size()));
  }
};

class Outbox : public ::testing::Test {
 protected:
  void SetUp() override { fresh("outbox.db"); }

  // The worker is dropped before the database is replaced because it was built on *database_. Only
  // the first contact field is filled in.
  void fresh(const std::string& name) {
    worker_.reset();
    sender_.calls.clear();
    database_ = open_database(directory_.file(name));
    must(database_->write([](store::Connection& c) { store::store_contacts(c, {"ops@example.com", "", "", ""}); }));
  }

  // The worker is built lazily, so a test can change settings_ first. After worker_.reset() it is
  // built anew, which stands for a restart.
  deliver::DeliveryWorker& worker() {
    if (!worker_) {
      worker_ = std::make_unique<deliver::DeliveryWorker>(
          *database_, settings_, sender_, [this](const std::string& line) { log_.push_back(line); }, 7,
          [this] { return sender_.now_ms; });
    }
    return *worker_;
  }

  // Returns the count of alerts record_anomaly reports. The cool-down test shows it is 1 or 0, the
  // first rule field decides whether the alert is queued, and the second is the cool-down in
  // milliseconds.
  std::size_t record(std::int64_t at_ms, const std::string& host, const std::string& type,
                     detect::RecordingRules rules = {true, 0}) {
    return must(database_->write([&](store::Connection& c) {
      store::Transaction transaction(c);
      const auto n = detect::record_anomaly(c, {at_ms, host, type, "6 failed logins for root"}, rules);
      transaction.commit();
      return n;
    }));
  }

  // Runs rounds until nothing more is due at now_ms; returns when the worker next wants to run.
  std::int64_t settle(std::int64_t now_ms) {
    // run_once returns when the worker next wants to run. A value at or before now means work is
    // still due now, so another round runs.
    sender_.now_ms = now_ms;
    for (int i = 0; i < 10000; ++i) {
      const auto next = worker().run_once(now_ms);
      if (next > now_ms) return next;
    }
    ADD_FAILURE() << "the worker never settles";
    return now_ms;
  }

  // Counts delivery rows per state, for example {"sent": 1000}.
  std::map<std::string, std::int64_t> states() {
    return must(database_->read([](store::Connection& c) {
      std::map<std::string, std::int64_t> counts;
      auto q = c.prepare("SELECT state, count(*) FROM deliveries GROUP BY state");
      while (q.step()) counts[q.text(0)] = q.integer(1);
      return counts;
    }));
  }

  // Assumes exactly one delivery row: it reads that row's alert id and returns its state.
  deliver::DeliveryState only_state() {
    return must(database_->read([](store::Connection& c) {
      auto q = c.prepare("SELECT alert_id FROM deliveries");
      q.step();
      return deliver::delivery_states(c, {q.integer(0)}).begin()->second;
    }));
  }

  TemporaryDirectory directory_;
  std::unique_ptr<store::Database> database_;
  deliver::DeliverySettings settings_;
  ScriptedSender sender_;
  std::vector<std::string> log_;
  std::unique_ptr<deliver::DeliveryWorker> worker_;
};

TEST_F(Outbox, AThousandAlertsInAMinuteBecomeAtMostTheRateLimitWithDigests) {
  // At most 5 messages in any 300 s window.
  settings_.rate_limit = {5, 300};
  for (int i = 0; i < 1000; ++i) {
    const std::int64_t at = kStart + i * 60;
    // Odd i record Failed Login Burst and even i record Mass File Deletion, 500 of each, 60 ms
    // apart, so all 1000 land within 60 s.
    record(at, "web-01", i % 2 ? "Failed Login Burst" : "Mass File Deletion");
    settle(at);
  }
  // One-second steps run past the point where the first window's sends fall out of the window, so
  // the held rows can go out.
  for (std::int64_t t = kStart + 60'000; t <= kStart + 700'000; t += 1000) settle(t);

  std::int64_t covered = 0;
  for (std::size_t i = 0; i < sender_.calls.size(); ++i) {
    const auto& call = sender_.calls[i];
    std::smatch match;
    if (std::regex_search(call.message.subject, match,
                          std::regex("^Quellwatch: (\\d+) alerts on web-01 in the last "))) {
      // A digest counts the alerts in its subject, and any other message counts one.
      covered += std::stoll(match[1]);
    } else {
      ++covered;
    }
    // No sliding window of 300 s holds more than 5 messages.
    int in_window = 0;
    // Counts calls in the half-open window (t-300000, t] that ends at this call.
    for (const auto& other : sender_.calls)
      in_window += other.at_ms > call.at_ms - 300'000 && other.at_ms <= call.at_ms;
    EXPECT_LE(in_window, 5) << "at message " << i;
  }
  EXPECT_LE(sender_.calls.size(), 6U);  // 5 in the first window, one digest of the rest when it opens
  EXPECT_EQ(covered, 1000);             // every alert went out, alone or in a digest
  EXPECT_EQ(states(), (std::map<std::string, std::int64_t>{{"sent", 1000}}));
  const auto& digest = sender_.calls.back().message;
  // 1000 - 5 sent alone = 995. Those first five were i = 0..4: three Mass File Deletion and two
  // Failed Login Burst.
  EXPECT_EQ(digest.subject, "Quellwatch: 995 alerts on web-01 in the last 5 minutes");
  // This leaves 500 - 2 = 498 and 500 - 3 = 497, most frequent first. web-01 has no "(new)"
  // because earlier messages already named it.
  EXPECT_EQ(digest.text.rfind("web-01: 498 Failed Login Burst, 497 Mass File Deletion\n", 0), 0U) << digest.text;
}

TEST_F(Outbox, RetriesWithGrowingJitteredDelaysThenGivesUpWithTheReason) {
  // From the checks below: a first delay of 10 s, a ceiling of 60 s and 5 attempts.
  settings_.retry = {10, 60, 5};
  sender_.script = [](int) { return SendOutcome{SendOutcome::Kind::retry, "connection refused", std::nullopt}; };
  record(kStart, "web-01", "Failed Login Burst");
  std::int64_t now = kStart;
  // The clock jumps straight to the worker's next wake time, at least 1 ms ahead, until no row is
  // queued.
  for (int i = 0; i < 10000 && states().count("queued"); ++i) now = std::max(now + 1, settle(now));
  ASSERT_EQ(sender_.calls.size(), 5U);
  for (std::size_t i = 1; i < sender_.calls.size(); ++i) {
    // The full delay doubles from 10 s and is capped at 60 s. For retry 4, 80000 is capped to
    // 60000, so the gap must lie in [30000, 60000], the jittered half to full range.
    const auto full = std::min<std::int64_t>(10'000LL << (i - 1), 60'000);
    const auto gap = sender_.calls[i].at_ms - sender_.calls[i - 1].at_ms;
    EXPECT_GE(gap, full / 2) << "retry " << i;
    EXPECT_LE(gap, full) << "retry " << i;  // the test's clock moves straight to the next due time
  }
  const auto state = only_state();
  EXPECT_EQ(state.state, "failed");
  // The reason gives the attempt count and the last outcome's reason.
  EXPECT_EQ(state.reason, "gave up after 5 attempts: connection refused");
}

TEST_F(Outbox, ARefusalForGoodIsNotRetriedAndRetryAfterHoldsTheChannel) {
  struct Case {
    std::vector<SendOutcome> outcomes;
    std::size_t sends;
    std::string final_state;
    std::int64_t second_send_after_ms;  // -1: no second send
  };
  const Case cases[] = {
      {{{SendOutcome::Kind::give_up, "Telegram sendMessage answered HTTP 400: chat not found", {}}}, 1, "failed", -1},
      {{{SendOutcome::Kind::retry, "HTTP 429", 7000}, {}}, 2, "sent", 7000},
      {{{SendOutcome::Kind::retry, "HTTP 503", {}}, {}}, 2, "sent", 5000},  // first delay 10 s, halved at most
  };
  int n = 0;
  for (const auto& c : cases) {
    fresh("case" + std::to_string(++n) + ".db");
    // Outcomes are taken by call number, and the last one repeats once the list runs out. The
    // lambda's n is the call count, not the outer case counter.
    sender_.script = [&c](int n) { return c.outcomes[std::min<std::size_t>(n - 1, c.outcomes.size() - 1)]; };
    record(kStart, "web-01", "Failed Login Burst");
    // 100 ms steps over a minute let the 7 s retry-after be hit exactly.
    for (std::int64_t t = kStart; t < kStart + 60'000; t += 100) settle(t);
    ASSERT_EQ(sender_.calls.size(), c.sends);
    EXPECT_EQ(only_state().state, c.final_state);
    // The expected delay decides which check applies: exact when the server named it, at least
    // half the first delay otherwise.
    if (c.second_send_after_ms == 7000) EXPECT_EQ(sender_.calls[1].at_ms - sender_.calls[0].at_ms, 7000);
    if (c.second_send_after_ms == 5000) EXPECT_GE(sender_.calls[1].at_ms - sender_.calls[0].at_ms, 5000);
    if (c.final_state == "failed") EXPECT_EQ(only_state().reason, c.outcomes[0].reason);
  }
}

// The server's retry-after is kept with the outbox: a service restarted within it still holds the channel, also for
// alerts that came after the answer.
TEST_F(Outbox, RetryAfterStillHoldsTheChannelAfterARestart) {
  // The first send is answered with a 30 s retry-after, and every later send succeeds.
  sender_.script = [](int n) {
    return n == 1 ? SendOutcome{SendOutcome::Kind::retry, "HTTP 429", 30'000} : SendOutcome{};
  };
  record(kStart, "web-01", "Failed Login Burst");
  settle(kStart);
  ASSERT_EQ(sender_.calls.size(), 1U);
  // The database stays, so what survives the restart is only what the outbox stored.
  worker_.reset();  // the restart
  record(kStart + 1000, "web-02", "Failed Login Burst");
  worker().recover(kStart + 1000);
  // web-02 was recorded after the 429 answer and is still held back.
  for (std::int64_t t = kStart + 1000; t < kStart + 29'900; t += 100) settle(t);
  EXPECT_EQ(sender_.calls.size(), 1U) << "nothing goes out while the server asked for a pause";
  settle(kStart + 30'000);
  // Two calls after the first, one per alert, because the rate window still allows single
  // messages.
  ASSERT_EQ(sender_.calls.size(), 3U) << "each alert alone, as the window allows";
  EXPECT_EQ(sender_.calls[1].at_ms, kStart + 30'000);
  EXPECT_EQ(states(), (std::map<std::string, std::int64_t>{{"sent", 2}}));
}

TEST_F(Outbox, ACrashWhileSendingResendsThatRowOnlyAndNeverWhatWasSent) {
  for (int i = 0; i < 4; ++i) record(kStart + i, "web-0" + std::to_string(i), "Failed Login Burst");
  // Two sent, then a crash after the third was marked "sending".
  must(database_->write([](store::Connection& c) {
    // due_deliveries returns the rows oldest first here, so due[0] and due[1] are web-00 and
    // web-01.
    auto due = deliver::due_deliveries(c, deliver::kEmailChannel, kStart + 10, 10);
    deliver::mark_sending(c, {due[0].id, due[1].id}, due[0].id);
    deliver::mark_sent(c, {due[0].id, due[1].id}, kStart + 5);
    // web-02 is left "sending", as if the process died after marking it and before the send.
    deliver::mark_sending(c, {due[2].id}, due[2].id);
  }));
  // Only web-03 goes out. The "sending" row is not due until recovery puts it back.
  settle(kStart + 10);
  EXPECT_EQ(sender_.calls.size(), 1U);  // only the row never handed over; the interrupted one waits for recovery
  worker().recover(kStart + 20);
  settle(kStart + 20);
  std::set<std::string> hosts;
  // The last six characters of each subject are the host.
  for (const auto& call : sender_.calls) hosts.insert(call.message.subject.substr(call.message.subject.size() - 6));
  EXPECT_EQ(hosts, (std::set<std::string>{"web-02", "web-03"}));
  EXPECT_EQ(sender_.calls.size(), 2U);
  EXPECT_EQ(states(), (std::map<std::string, std::int64_t>{{"sent", 4}}));
}

// Each step checks how many alerts the anomaly became under a 300 s cool-down per host and type.
TEST_F(Outbox, TheSameAnomalyOnTheSameHostWithinTheCooldownIsOneAlert) {
  const detect::RecordingRules rules{true, 300'000};
  struct Step {
    std::int64_t at_ms;
    const char* host;
    const char* type;
    std::size_t alerts;
  };
  // The suppressed anomalies at +60 s and +299.999 s do not restart the cool-down. Otherwise
  // +300.001 s would still fall within it.
  const Step steps[] = {
      {kStart, "web-01", "Failed Login Burst", 1},
      {kStart + 60'000, "web-01", "Failed Login Burst", 0},  // within the cool-down
      {kStart + 60'000, "web-02", "Failed Login Burst", 1},  // another host
      {kStart + 61'000, "web-01", "Mass File Deletion", 1},  // another type
      {kStart + 299'999, "web-01", "Failed Login Burst", 0},
      {kStart + 300'001, "web-01", "Failed Login Burst", 1},  // the cool-down counts from the last alert
  };
  for (const auto& step : steps) EXPECT_EQ(record(step.at_ms, step.host, step.type, rules), step.alerts) << step.at_ms;
  // Demo history is recorded, never queued.
  EXPECT_EQ(record(kStart + 400'000, "web-09", "Failed Login Burst", {false, 300'000}), 1U);
  EXPECT_EQ(states(), (std::map<std::string, std::int64_t>{{"queued", 4}}));
  const auto anomalies = must(database_->read([](store::Connection& c) {
    auto q = c.prepare("SELECT count(*) FROM anomalies");
    q.step();
    return q.integer(0);
  }));
  // Six steps plus the demo anomaly make 7.
  EXPECT_EQ(anomalies, 7);  // every anomaly stays in the log
}

// With all four contact fields filled in, the two queued anomalies each appear once per channel,
// giving 6 items. Every item must carry exactly these seven keys.
TEST(AlertList, EachAlertCarriesItsDeliveryBesideTheDescribedFields) {
  RunningService service;
  auto& database = service.database();
  must(database.write([](store::Connection& c) {
    store::store_contacts(c, {"ops@example.com", "+15551234567", "123:abc", "42"});
    detect::record_anomaly(c, {kStart, "web-01", "Failed Login Burst", "6 failed logins"}, {true, 0});
    detect::record_anomaly(c, {kStart - 1000, "web-00", "Failed Login Burst", "demo"}, {false, 0});
    auto email = deliver::due_deliveries(c, deliver::kEmailChannel, kStart, 10);
    deliver::mark_sent(c, {email[0].id}, kStart + 1500);
    auto sms = deliver::due_deliveries(c, deliver::kSmsChannel, kStart, 10);
    deliver::mark_failed(c, {sms[0].id}, kStart + 2000, "SMS delivery is not set up (delivery.sms.url)");
  }));
  const auto page = json_of(service.client()->Get("/api/alerts?page=1&pageSize=10&sortBy=timestamp&sortOrder=asc"));
  ASSERT_EQ(page["items"].size(), 6U) << page.dump();
  std::map<std::string, nlohmann::json> by_channel;
  for (const auto& item : page["items"]) {
    EXPECT_EQ(keys_of(item),
              (std::set<std::string>{"Id", "Timestamp", "Type", "Channel", "Hostname", "Message", "Delivery"}));
    if (item["Hostname"] == "web-01") by_channel[item["Channel"]] = item["Delivery"];
    // The demo anomaly has no delivery row and shows "not sent" on every channel.
    if (item["Hostname"] == "web-00") EXPECT_EQ(item["Delivery"], (nlohmann::json{{"state", "not sent"}}));
  }
  // A sent or failed delivery carries its time as an ISO UTC string with milliseconds, and a
  // failure also carries its reason. A still-queued one carries only its state.
  EXPECT_EQ(by_channel["Email"], (nlohmann::json{{"state", "sent"}, {"at", "2027-01-15T08:00:01.500Z"}}));
  EXPECT_EQ(by_channel["SMS"], (nlohmann::json{{"state", "failed"},
                                               {"at", "2027-01-15T08:00:02.000Z"},
                                               {"reason", "SMS delivery is not set up (delivery.sms.url)"}}));
  EXPECT_EQ(by_channel["Telegram"], (nlohmann::json{{"state", "queued"}}));
}

}  // namespace
