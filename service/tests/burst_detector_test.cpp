/*
 * Drives BurstDetector with synthetic events and checks which anomalies it reports, then checks
 * that alerts_for turns one anomaly into one alert per usable contact channel. The feed helper
 * spaces events evenly from a start time and collects every report the detector returns. The burst
 * cases check how many reports come out and, for the first one, its type and host. The recorder
 * test builds each channel list from the alerts in the order alerts_for returns them, and compares
 * it with the expected list.
 */
#include "demo/burst_detector.h"
#include "detect/anomaly_recorder.h"

#include <gtest/gtest.h>

using namespace service;

namespace {

// The cases below pair these numbers, in order, with failed logins (5), file deletes (20), file
// creates (50) and file modifies (100); a report needs one event more than the number.
const store::Thresholds thresholds{5, 20, 50, 100};

store::Event event(std::int64_t unix_ms, const std::string& host, const std::string& type) {
  store::Event e;
  e.unix_ms = unix_ms;
  e.hostname = host;
  e.type = type;
  return e;
}

// Feeds `count` events `gap_ms` apart and returns the anomalies found.
std::vector<store::Anomaly> feed(demo::BurstDetector& detector, int count, std::int64_t gap_ms, const std::string& host,
                                 const std::string& type, std::int64_t start_ms = 0) {
  std::vector<store::Anomaly> found;
  for (int i = 0; i < count; ++i) {
    // Event i carries time start_ms + i * gap_ms, so six events 60'000 ms apart run from 0 to
    // 300'000, a span of exactly five minutes.
    if (auto a = detector.observe(event(start_ms + i * gap_ms, host, type))) found.push_back(*a);
  }
  return found;
}

}  // namespace

TEST(BurstDetector, ReportsMoreThanTheThresholdWithinFiveMinutes) {
  struct Case {
    const char* type;
    int count;
    std::int64_t gap_ms;
    std::size_t anomalies;
    const char* anomaly_type;
  };
  // With a 1 s gap, 12 failed logins give two reports: the sixth event triggers the first, the
  // count starts over, and the twelfth is the sixth of the new count.
  const Case cases[] = {
      {"Failed Login", 5, 1000, 0, ""},  // at the threshold: not more
      {"Failed Login", 6, 1000, 1, "Failed Login Burst"},
      {"Failed Login", 6, 60'000, 0, ""},  // 6 over exactly 5 minutes: first one falls out
      {"Failed Login", 6, 59'999, 1, "Failed Login Burst"},
      {"Failed Login", 12, 1000, 2, "Failed Login Burst"},  // the count starts again after a report
      {"File Delete", 21, 1000, 1, "File Delete Burst"},
      {"File Create", 51, 1000, 1, "File Create Burst"},
      {"File Modify", 100, 1000, 0, ""},
      {"File Modify", 101, 1000, 1, "File Modify Burst"},
      {"Login", 500, 10, 0, ""},  // no rule for successful logins
  };
  for (const auto& c : cases) {
    // A fresh detector for each case, so counts left over from one case cannot reach the next.
    demo::BurstDetector detector(thresholds);
    const auto found = feed(detector, c.count, c.gap_ms, "web-01", c.type);
    ASSERT_EQ(found.size(), c.anomalies) << c.type << " x" << c.count;
    if (!found.empty()) {
      EXPECT_EQ(found[0].type, c.anomaly_type);
      EXPECT_EQ(found[0].hostname, "web-01");
    }
  }
}

TEST(BurstDetector, CountsEachHostAndKindApart) {
  demo::BurstDetector detector(thresholds);
  std::vector<store::Anomaly> found;
  for (int i = 0; i < 5; ++i) {
    for (const char* host : {"a", "b"}) {
      for (const char* type : {"Failed Login", "File Delete"}) {
        if (auto anomaly = detector.observe(event(i * 1000, host, type))) found.push_back(*anomaly);
      }
    }
  }
  EXPECT_TRUE(found.empty());
  // Twenty events came before, but only five for each host and kind. This sixth failed login for
  // host b is the first to exceed the threshold, and the report carries this event's time and
  // host.
  const auto sixth = detector.observe(event(6000, "b", "Failed Login"));
  ASSERT_TRUE(sixth);
  EXPECT_EQ(sixth->hostname, "b");
  EXPECT_EQ(sixth->unix_ms, 6000);
  EXPECT_NE(sixth->description.find("6 failed logins"), std::string::npos);
}

TEST(AnomalyRecorder, OneAlertPerConfiguredChannel) {
  const store::Anomaly anomaly{1000, "web-01", "Failed Login Burst", "6 failed logins"};
  struct Case {
    store::Contacts contacts;
    std::vector<std::string> channels;
  };
  // Contacts fields run email, phone number, bot token, chat id. Telegram needs both the token and
  // the chat id, and the channels come out in Email, SMS, Telegram order.
  const Case cases[] = {
      {{"", "", "", ""}, {}},
      {{"a@b.c", "", "", ""}, {"Email"}},
      {{"", "+15551234567", "", ""}, {"SMS"}},
      {{"", "", "token", ""}, {}},  // half a Telegram pair is no channel
      {{"a@b.c", "+15551234567", "token", "42"}, {"Email", "SMS", "Telegram"}},
  };
  for (const auto& c : cases) {
    const auto alerts = detect::alerts_for(anomaly, c.contacts);
    std::vector<std::string> channels;
    for (const auto& alert : alerts) {
      channels.push_back(alert.channel);
      EXPECT_EQ(alert.unix_ms, anomaly.unix_ms);
      EXPECT_EQ(alert.type, anomaly.type);
      EXPECT_EQ(alert.hostname, anomaly.hostname);
      EXPECT_EQ(alert.message, "Failed Login Burst on web-01: 6 failed logins.");
      // The message shows in the console's table: it names the channel, never the address or token.
      for (const auto* secret : {&c.contacts.email, &c.contacts.phone_number, &c.contacts.telegram_bot_token}) {
        if (!secret->empty()) EXPECT_EQ(alert.message.find(*secret), std::string::npos);
      }
    }
    EXPECT_EQ(channels, c.channels);
  }
}
