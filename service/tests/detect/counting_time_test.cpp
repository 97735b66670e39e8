// The time an event counts at, and the detector counting by it: an entry stamped far from when it arrived neither
// hides the failures after it nor counts where it claims to be; a second report of one try is recorded, not counted.

#include "detect/counting_time.h"
#include "detect/detector.h"
#include "support/open_database.h"
#include "support/temporary_directory.h"

#include <gtest/gtest.h>

namespace service::detect {
namespace {

using sources::Freshness;
// Times are Unix milliseconds; kNow is a fixed reading used as both the receipt time and the
// detector's clock.
constexpr std::int64_t kMinute = 60 * 1000;
constexpr std::int64_t kNow = 1'800'000'000'000;

// Sets only the event's own time and its receipt time; every other field keeps its default.
store::Event stamped(std::int64_t own, std::int64_t received) {
  store::Event event;
  event.unix_ms = own;
  event.received_unix_ms = received;
  return event;
}

// With 4 minutes of difference from receipt, a live event keeps its own time in either direction,
// while 10 minutes late or decades off falls back to the receipt time. History keeps a week-old
// stamp, but a future one still falls back. A receipt of 0 means none is known, so the own time
// stands however far off it is.
TEST(CountingTime, TheOwnTimeUnlessItIsOffFromTheReceiptByMoreThanAClockDrifts) {
  struct Case {
    const char* what;
    std::int64_t own, received;
    Freshness freshness;
    std::int64_t expected;
  };
  const Case cases[] = {
      {"on time", kNow - 2000, kNow, Freshness::live, kNow - 2000},
      {"a little ahead", kNow + 4 * kMinute, kNow, Freshness::live, kNow + 4 * kMinute},
      {"a little late", kNow - 4 * kMinute, kNow, Freshness::live, kNow - 4 * kMinute},
      {"the year 2100", 4'102'444'800'000, kNow, Freshness::live, kNow},
      {"the year 1990", 631'152'000'000, kNow, Freshness::live, kNow},
      {"ten minutes late", kNow - 10 * kMinute, kNow, Freshness::live, kNow},
      {"history from last week", kNow - 7 * 24 * 60 * kMinute, kNow, Freshness::history, kNow - 7 * 24 * 60 * kMinute},
      {"history from the future", 4'102'444'800'000, kNow, Freshness::history, kNow},
      {"no receipt known", 4'102'444'800'000, 0, Freshness::live, 4'102'444'800'000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(counting_time(stamped(c.own, c.received), c.freshness), c.expected) << c.what;
  }
}

class CountingDetector : public ::testing::Test {
 protected:
  // Learning is off, so the thresholds stay at their defaults. The clock is pinned to kNow, and
  // the callback taking a string does nothing.
  CountingDetector() {
    database_ = test_support::open_database(directory_.file("service.db"));
    DetectionSettings settings;
    settings.learning = false;
    detector_ = std::make_unique<Detector>(
        *database_, settings, std::vector<std::string>{}, [] { return kNow; }, [](const std::string&) {});
    // start must succeed before any committed call.
    test_support::must(detector_->start());
  }

  // Every failure has kNow as its receipt, so only its own time varies. With counts false, the
  // event is recorded but, as the second test shows, not counted.
  static store::Event failure(const std::string& address, std::int64_t own, bool counts = true) {
    auto event = stamped(own, kNow);
    event.hostname = "web-01";
    event.type = "Failed Login";
    event.username = "ghost";
    event.ip_address = address;
    event.counts = counts;
    return event;
  }

  std::vector<std::string> descriptions() {
    return test_support::must(database_->read([](store::Connection& c) {
      std::vector<std::string> rows;
      auto q = c.prepare("SELECT description FROM anomalies ORDER BY id");
      while (q.step()) rows.push_back(q.text(0));
      return rows;
    }));
  }

  test_support::TemporaryDirectory directory_;
  std::unique_ptr<store::Database> database_;
  std::unique_ptr<Detector> detector_;
};

TEST_F(CountingDetector, AnEntryFromTheFutureDoesNotHideTheFailuresAfterIt) {
  // The first stamp lies far in the future, so it counts at its receipt, kNow. That puts it in one
  // window with the four after it, and all five reach the threshold of 5 together.
  std::vector<store::Event> events{failure("203.0.113.66", 4'102'444'800'000)};
  for (int i = 0; i < 4; ++i) events.push_back(failure("203.0.113.66", kNow + i));
  detector_->committed(events, Freshness::live);
  const auto found = descriptions();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NE(found[0].find("5 failed logins on web-01 for address 203.0.113.66"), std::string::npos) << found[0];
}

TEST_F(CountingDetector, ASecondReportOfOneTryIsNotCounted) {
  std::vector<store::Event> events;
  for (int i = 0; i < 4; ++i) {
    events.push_back(failure("203.0.113.67", kNow + i));
    // Each try is pushed twice, the second copy marked as not counting: 8 events, of which 4
    // count.
    events.push_back(failure("203.0.113.67", kNow + i, false));
  }
  detector_->committed(events, Freshness::live);
  EXPECT_TRUE(descriptions().empty()) << "4 tries named twice each are 4, under the threshold of 5";
  // One more counted failure brings the address to 5, so exactly one anomaly follows.
  detector_->committed({failure("203.0.113.67", kNow + 10)}, Freshness::live);
  ASSERT_EQ(descriptions().size(), 1u);
  EXPECT_NE(descriptions()[0].find("5 failed logins"), std::string::npos) << descriptions()[0];
}

}  // namespace
}  // namespace service::detect
