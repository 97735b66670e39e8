// Detection as tables: the window and cool-down, learning from history and its bounds, and the detector over a
// real store.

#include "detect/detector.h"
#include "detect/distinct_counter.h"
#include "detect/threshold_bounds.h"
#include "detect/threshold_counter.h"
#include "detect/threshold_learning.h"
#include "settings/service_settings.h"
#include "store/configuration_store.h"
#include "store/host_thresholds.h"
#include "store/record_writer.h"
#include "support/open_database.h"
#include "support/temporary_directory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fstream>
#include <map>

using namespace service;
using service::sources::Freshness;

namespace {

// All times below are milliseconds, so seconds are multiplied by kSecond.
constexpr std::int64_t kSecond = 1000;

// add returns true on the event that crosses. The 60 s window excludes an event exactly 60 s old,
// so {0, 30, 60} holds only two. In the 100 s cool-down case, index 2 crosses at t=2. At t=101 the
// window holds only 50 and 101. At t=102 it holds three, and 100 s have passed since the last
// crossing, so index 5 crosses; t=103 is inside the new cool-down.
TEST(ThresholdCounter, CrossesAtTheThresholdInsideTheWindowThenStaysQuietForTheCoolDown) {
  struct Case {
    const char* what;
    std::int64_t threshold;
    std::int64_t cooldown_s;
    std::vector<std::int64_t> seconds;     // event times
    std::vector<std::size_t> crossing_at;  // indexes of the events that cross
  };
  // Window: 60 s.
  const Case cases[] = {
      {"one under the threshold", 3, 600, {0, 1}, {}},
      {"at the threshold", 3, 600, {0, 1, 2}, {2}},
      {"spread wider than the window", 3, 600, {0, 30, 61, 91, 122}, {}},
      {"the window's edge excludes the oldest", 3, 600, {0, 30, 60}, {}},
      {"quiet while it goes on inside the cool-down", 3, 600, {0, 1, 2, 3, 4, 5, 6}, {2}},
      {"again once the cool-down is over and the count is still up", 3, 100, {0, 1, 2, 50, 101, 102, 103}, {2, 5}},
      {"no cool-down: every event at or over", 2, 0, {0, 1, 2}, {1, 2}},
      {"a late event counts by its own time", 3, 600, {10, 11, 5}, {2}},
  };
  for (const auto& c : cases) {
    // A fresh counter per case, so no case sees another's events or cool-down.
    detect::ThresholdCounter counter(60 * kSecond, c.cooldown_s * kSecond);
    std::vector<std::size_t> crossed;
    for (std::size_t i = 0; i < c.seconds.size(); ++i) {
      // One key for the whole case, so every event adds to the same count.
      if (counter.add("k", c.seconds[i] * kSecond, c.threshold)) crossed.push_back(i);
    }
    EXPECT_EQ(crossed, c.crossing_at) << c.what;
  }
}

TEST(ThresholdCounter, KeysAreCountedApartAndIdleOnesForgotten) {
  detect::ThresholdCounter counter(60 * kSecond, 0);
  EXPECT_FALSE(counter.add("address 192.0.2.1", 0, 2));
  EXPECT_FALSE(counter.add("address 192.0.2.2", 1, 2));
  EXPECT_TRUE(counter.add("address 192.0.2.1", 2, 2));
  // A thousand one-off keys at 100 s, then one more at 1000 s. That is 900 s later, far past the
  // 60 s window, so only the newest key is left.
  for (int i = 0; i < 1000; ++i) counter.add("made-up " + std::to_string(i), 100 * kSecond, 5);
  counter.add("later", 1000 * kSecond, 5);
  EXPECT_EQ(counter.keys(), 1u) << "an attacker's invented keys do not stay in memory";
}

// learned_threshold takes the busiest count per window, how many windows there were, how long was
// observed, and the default. Steady 400 gives 600 and a busy 600 gives 900, half again as
// headroom. When the 99th percentile falls on quiet windows, which count as zero, or less than a
// day was observed, the default of 100 stands.
TEST(ThresholdLearning, APercentileOfPastWindowsWithHeadroomNeverBelowTheDefault) {
  constexpr std::int64_t kDay = 24 * 3600 * kSecond;
  struct Case {
    const char* what;
    std::vector<std::int64_t> busiest;
    std::int64_t windows;
    std::int64_t observed_ms;
    std::int64_t expected;
  };
  // 288 windows to a day of observation, one every five minutes.
  std::vector<std::int64_t> churn(288, 400);  // a build server: 400 changes in every window
  std::vector<std::int64_t> one_spike{900};
  std::vector<std::int64_t> mostly_small(280, 10);
  // 8 of 288 windows exceed 1 %, so the 99th percentile lands on a busy window of 600, and half
  // again gives 900.
  mostly_small.insert(mostly_small.end(), 8, 600);  // 8 of 288 windows (2.8 %) far busier
  const Case cases[] = {
      {"less than a day seen: the default", churn, 288, kDay - 1, 100},
      {"nothing ever counted: the default", {}, 288, kDay, 100},
      {"steady churn lifts it above the churn", churn, 288, kDay, 600},
      {"one spike in a quiet day is not normal", one_spike, 288, kDay, 100},
      {"a busy 1 % of windows is the 99th percentile", mostly_small, 288, kDay, 900},
      {"quiet windows count as zero", std::vector<std::int64_t>(2, 400), 288, kDay, 100},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detect::learned_threshold(c.busiest, c.windows, c.observed_ms, 100), c.expected) << c.what;
  }
}

// Worked rises from a default of 5: 5 goes to 7 (5 + 5/2), 10 to 15, and 15 is capped at 20, four
// times the default. Twice half of 2 would be 1, so a rise is at least one, giving 3. A rise 23
// hours after the last is held, but one 24 hours after is allowed. A learned value lower than the
// one in force is taken at once, yet never below the default. A stored 213 comes down to the
// ceiling of 20.
TEST(ThresholdBounds, ARiseIsSlowAndCappedALowerValueFollowsAtOnce) {
  constexpr std::int64_t kHour = 3600 * kSecond;
  constexpr std::int64_t kNow = 100 * 24 * kHour;
  struct Case {
    const char* what;
    std::int64_t safe_default, in_force, learned, last_rise_ms, expected;
  };
  const Case cases[] = {
      {"never risen: by half at most", 5, 5, 213, 0, 7},
      {"a small rise in full", 5, 5, 6, 0, 6},
      {"at least one more", 2, 2, 9, 0, 3},
      {"within a day of the last rise: held", 5, 7, 10, kNow - 23 * kHour, 7},
      {"a day after it: by half again", 5, 10, 100, kNow - 24 * kHour, 15},
      {"never past four times the default", 5, 15, 100, kNow - 48 * kHour, 20},
      {"lower: at once, even right after a rise", 5, 15, 9, kNow - kHour, 9},
      {"never below the default", 5, 9, 2, 0, 5},
      {"a stored value over the ceiling comes down", 5, 213, 300, kNow - kHour, 20},
  };
  for (const auto& c : cases) {
    // The call's order differs from the case's fields: in force, learned, default, time of the
    // last rise, now.
    EXPECT_EQ(detect::bounded_threshold(c.in_force, c.learned, c.safe_default, c.last_rise_ms, kNow), c.expected)
        << c.what;
  }
}

// An SSH-style failure for one user from one address, on web-01 unless another host is given.
store::Event failed_login(std::int64_t unix_ms, const std::string& ip, const std::string& user,
                          const std::string& host = "web-01") {
  store::Event event;
  event.unix_ms = unix_ms;
  event.hostname = host;
  event.type = "Failed Login";
  event.username = user;
  event.ip_address = ip;
  event.message = "Failed password for " + user + " from " + ip + " port 22 ssh2";
  return event;
}

// Every event is on build-01. The message says deleted only for File Delete and modified for any
// other type, so a test wanting a create message overwrites it.
store::Event file_change(std::int64_t unix_ms, const std::string& type, const std::string& path,
                         const std::string& user = "root") {
  store::Event event;
  event.unix_ms = unix_ms;
  event.hostname = "build-01";
  event.type = type;
  event.username = user;
  event.message = std::string(type == "File Delete" ? "File deleted: " : "File modified: ") + path;
  return event;
}

// Events committed to a detector with settings of the case's own; expected: how many anomalies (of a type) follow.
struct SettingsCase {
  const char* what;
  // Changes the default settings before the case's detector is built.
  std::function<void(detect::DetectionSettings&)> set;
  std::vector<store::Event> events;
  Freshness freshness;
  std::size_t expected;
};

class DetectorOverStore : public ::testing::Test {
 protected:
  // Each test opens its own database file in a fresh temporary directory.
  DetectorOverStore() { database_ = test_support::open_database(directory_.file("service.db")); }

  // Watches /etc and /usr/bin, and reads the clock from now_ms_ through this, so a test moves time
  // by changing that field. this_host_ names the machine itself. start must succeed before events
  // are committed.
  std::unique_ptr<detect::Detector> detector(detect::DetectionSettings settings = {}) {
    auto made = std::make_unique<detect::Detector>(
        *database_, std::move(settings), std::vector<std::string>{"/etc", "/usr/bin"}, [this] { return now_ms_; },
        [](const std::string&) {}, this_host_);
    test_support::must(made->start());
    return made;
  }

  // Ordered by id, so rows come in the order they were stored; tests take back() as the latest.
  std::vector<std::pair<std::string, std::string>> anomalies() {
    return test_support::must(database_->read([](store::Connection& c) {
      std::vector<std::pair<std::string, std::string>> rows;
      auto q = c.prepare("SELECT type, description FROM anomalies ORDER BY id");
      while (q.step()) rows.emplace_back(q.text(0), q.text(1));
      return rows;
    }));
  }

  store::Thresholds configuration_thresholds() {
    return test_support::must(
        database_->read([](store::Connection& c) { return store::load_configuration(c).thresholds; }));
  }

  std::vector<store::HostThreshold> host_thresholds() {
    return test_support::must(database_->read([](store::Connection& c) { return store::load_host_thresholds(c); }));
  }

  std::size_t anomalies_of(const std::string& type) {
    std::size_t n = 0;
    for (const auto& [found_type, description] : anomalies()) n += found_type == type ? 1 : 0;
    return n;
  }

  // The attack: in every window, one failed login fewer than the host's threshold in force, from one address,
  // for the given number of days; the threshold in force after each window.
  std::vector<std::int64_t> fail_one_under_every_window(detect::Detector& detect, const std::string& host, int days,
                                                        std::int64_t window_ms) {
    std::vector<std::int64_t> seen;
    // The window count is days times a day divided by the window length: with 3600 s windows, 24 a
    // day.
    for (std::int64_t window = 0; window < days * 24 * 3600 * kSecond / window_ms; ++window) {
      // The threshold is read again at each window, so the failures follow every rise and always
      // stay one short of it.
      const auto threshold = detect.thresholds_in_force(host).max_failed_logins;
      std::vector<store::Event> attempts;
      for (int i = 0; i < threshold - 1; ++i)
        attempts.push_back(failed_login(now_ms_ + i * kSecond, "203.0.113.9", "root", host));
      detect.committed(attempts, Freshness::live);
      // The clock jumps a whole window past the failures, which all lie within the first threshold
      // seconds of the window.
      now_ms_ += window_ms;
      // An empty commit at the moved clock is what lets the detector close the window and apply
      // what it learned.
      detect.committed({}, Freshness::live);  // the window closes
      seen.push_back(detect.thresholds_in_force(host).max_failed_logins);
    }
    return seen;
  }

  // The case's events through a new detector over a store without anomalies.
  void run_afresh(const SettingsCase& c) {
    // Clears earlier cases' anomalies so each case's count is its own. The detector built below
    // lives only until the end of its statement.
    test_support::must(database_->write([](store::Connection& conn) { conn.execute("DELETE FROM anomalies"); }));
    detect::DetectionSettings settings;
    c.set(settings);
    detector(settings)->committed(c.events, c.freshness);
  }

  std::vector<store::Event> burst_from(const std::string& ip, int count, std::int64_t spread_ms,
                                       const std::string& host) {
    std::vector<store::Event> burst;
    for (int i = 0; i < count; ++i) {
      // Integer spacing i * spread / count: 12 over 60 s is 5 s apart, and 100 over 100 ms is 1 ms
      // apart.
      burst.push_back(failed_login(now_ms_ + i * spread_ms / count, ip, "root", host));
    }
    return burst;
  }

  test_support::TemporaryDirectory directory_;
  std::unique_ptr<store::Database> database_;
  std::int64_t now_ms_ = 1'800'000'000'000;
  std::string this_host_ = "build-01";
};

TEST_F(DetectorOverStore, FailedLoginsFromOneAddressMakeOneLoginAnomalyWithItsAlerts) {
  test_support::must(database_->write([](store::Connection& c) {
    // The first contact is an email address, so each anomaly is expected to give one Email alert.
    store::store_contacts(c, {"ops@example.org", "", "", ""});
  }));
  auto detect = detector();
  std::vector<store::Event> attempts;
  // Twelve distinct names from one address, 1 s apart, span 11 s: a count burst and a name
  // enumeration at once.
  for (int i = 0; i < 12; ++i) {
    attempts.push_back(failed_login(now_ms_ + i * kSecond, "203.0.113.9", "user" + std::to_string(i)));
  }
  detect->committed(attempts, Freshness::live);
  const auto found = anomalies();
  // Twelve names from one address are also an enumeration: an anomaly of its own, with its own alert.
  ASSERT_EQ(found.size(), 2u) << "the burst at 5, which the rest joins, and the enumeration";
  EXPECT_EQ(anomalies_of("Repeated Failed Logins"), 1u);
  EXPECT_EQ(anomalies_of("User Enumeration"), 1u);
  const auto counted =
      std::find_if(found.begin(), found.end(), [](const auto& row) { return row.first == "Repeated Failed Logins"; });
  // The description counts all 12 and their full 11 s, not the 5 at which the count crossed.
  EXPECT_NE(counted->second.find("12 failed logins on web-01 for address 203.0.113.9 within 11 s"), std::string::npos)
      << counted->second;
  EXPECT_EQ(test_support::must(database_->read([](store::Connection& c) {
              auto q = c.prepare("SELECT count(*) FROM alerts WHERE channel = 'Email'");
              q.step();
              // Two Email alerts: one for each anomaly.
              return q.integer(0);
            })),
            2);
}

TEST_F(DetectorOverStore, HistoryAllowListsAndPinsDecideWhatAlerts) {
  using Case = SettingsCase;
  std::vector<store::Event> six_from_one;
  // Six failures 1 ms apart, for one name from one address: one over the default of 5.
  for (int i = 0; i < 6; ++i) six_from_one.push_back(failed_login(now_ms_ + i, "10.1.2.3", "alice"));
  std::vector<store::Event> deletions;
  for (int i = 0; i < 25; ++i) {
    // 25 deletions by root under /etc/cron.d, more than the default of 20 deletions that the
    // configuration shows elsewhere.
    deletions.push_back(file_change(now_ms_ + i, "File Delete", "/etc/cron.d/job" + std::to_string(i)));
  }
  const Case cases[] = {
      {"live", [](auto&) {}, six_from_one, Freshness::live, 1},
      {"history never alerts", [](auto&) {}, six_from_one, Freshness::history, 0},
      {"allowed network", [](auto& s) { s.allow.addresses = {"10.0.0.0/8"}; }, six_from_one, Freshness::live, 0},
      {"pinned higher", [](auto& s) { s.pinned.max_failed_logins = 10; }, six_from_one, Freshness::live, 0},
      {"deletions under /etc", [](auto&) {}, deletions, Freshness::live, 1},
      {"allowed paths", [](auto& s) { s.allow.paths = {"/etc/cron.d/*"}; }, deletions, Freshness::live, 0},
      {"allowed user", [](auto& s) { s.allow.users = {"root"}; }, deletions, Freshness::live, 0},
  };
  for (const auto& c : cases) {
    run_afresh(c);
    EXPECT_EQ(anomalies().size(), c.expected) << c.what;
  }
}

TEST_F(DetectorOverStore, ADeletionBurstIsAFileBurstNamingItsRoot) {
  auto detect = detector();
  std::vector<store::Event> deletions;
  // A path that starts like another root must not count there, whatever the process calls itself.
  for (int i = 0; i < 20; ++i) {
    // /usr/binary shares its first characters with the root /usr/bin but is not under it. The /etc
    // in the message's trailing text must not count either, so none of the 20 match a root.
    deletions.push_back(file_change(now_ms_ + i, "File Delete", "/usr/binary/x" + std::to_string(i) + " by /etc/x",
                                    "u" + std::to_string(i)));
  }
  detect->committed(deletions, Freshness::live);
  EXPECT_TRUE(anomalies().empty());
  // The same 20 times, now under /usr/bin and so at the deletion threshold: one burst naming that
  // root.
  for (auto& event : deletions) event.message = "File deleted: /usr/bin/" + event.username;
  detect->committed(deletions, Freshness::live);
  const auto found = anomalies();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].first, "File Delete Burst");
  EXPECT_NE(found[0].second.find("for root /usr/bin"), std::string::npos) << found[0].second;
}

// 20,000 creations under /etc in 191 s, committed in batches as the watcher does: one anomaly, rewritten as the
// burst goes on, that counts every one of them (not the 50 that crossed the threshold), and one alert.
TEST_F(DetectorOverStore, AWholeBurstIsOneAnomalyCountingItToItsEnd) {
  test_support::must(database_->write([](store::Connection& c) {
    store::store_contacts(c, {"ops@example.org", "", "", ""});
  }));
  auto detect = detector();
  auto create = [&](std::int64_t at_ms, int n) {
    store::Event event = file_change(at_ms, "File Create", "/etc/burst/f" + std::to_string(n));
    event.message = "File created: /etc/burst/f" + std::to_string(n);
    return event;
  };
  struct Row {
    std::int64_t id;
    std::string timestamp, description;
  };
  auto rows = [&] {
    return test_support::must(database_->read([](store::Connection& c) {
      std::vector<Row> found;
      auto q = c.prepare("SELECT id, timestamp, description FROM anomalies WHERE type = 'File Create Burst'");
      while (q.step()) found.push_back({q.integer(0), q.text(1), q.text(2)});
      return found;
    }));
  };
  auto alerts = [&] {
    return test_support::must(database_->read([](store::Connection& c) {
      auto q = c.prepare("SELECT count(*) FROM alerts");
      q.step();
      return q.integer(0);
    }));
  };

  const auto start_ms = now_ms_;
  constexpr int kCreations = 20'000;
  constexpr int kBatch = 250;
  // 80 batches of 250. Event n lands at n * 191000 / 19999 ms, so the first is at the start and
  // the last exactly 191 s later.
  for (int first = 0; first < kCreations; first += kBatch) {
    std::vector<store::Event> batch;
    for (int n = first; n < first + kBatch; ++n)
      batch.push_back(create(start_ms + n * 191'000LL / (kCreations - 1), n));
    // The clock follows each batch's last event, as it would for a live watcher.
    now_ms_ = batch.back().unix_ms;
    detect->committed(batch, Freshness::live);
    // The first batch of 250 already crosses, so the row must exist before the rest arrive.
    if (first == 0) ASSERT_EQ(rows().size(), 1u) << "the burst is recorded as soon as it crosses";
  }
  auto found = rows();
  ASSERT_EQ(found.size(), 1u);
  const auto opened = found[0];
  EXPECT_NE(found[0].description.find("20000 file creations on build-01 for root /etc within 191 s"), std::string::npos)
      << found[0].description;
  // One row carries a line for the root and one for the user, both counting all 20000.
  EXPECT_NE(found[0].description.find("20000 file creations on build-01 for user root within 191 s"), std::string::npos)
      << found[0].description;
  EXPECT_EQ(alerts(), 1);

  // It goes on past the cool-down, still over the threshold: the same anomaly, no second alert.
  for (int n = 0; n < 500; ++n) {
    // 500 more, 2 s apart: 1000 s more, so the span becomes 1191 s and the count 20500, all on the
    // same row.
    now_ms_ += 2'000;
    detect->committed({create(now_ms_, kCreations + n)}, Freshness::live);
  }
  found = rows();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].id, opened.id);
  EXPECT_EQ(found[0].timestamp, opened.timestamp) << "the record keeps its first moment";
  EXPECT_NE(found[0].description.find("20500 file creations on build-01 for root /etc within 1191 s"),
            std::string::npos)
      << found[0].description;
  EXPECT_EQ(alerts(), 1);

  // Quiet for the cool-down: the next crossing is a burst of its own.
  now_ms_ += 901'000;
  std::vector<store::Event> next;
  // 60 creations 1 ms apart start a new burst; its description counts only these 60.
  for (int n = 0; n < 60; ++n) next.push_back(create(now_ms_ + n, 30'000 + n));
  detect->committed(next, Freshness::live);
  found = rows();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_NE(found[1].description.find("60 file creations on build-01 for root /etc"), std::string::npos)
      << found[1].description;
  EXPECT_NE(found[0].description.find("20500 file creations"), std::string::npos) << "the first stays as it ended";
}

TEST_F(DetectorOverStore, LearnedThresholdsSurviveARestartAndAreWhatTheConfigurationShows) {
  detect::DetectionSettings settings;
  // Pinned logins show as 7 at once, while file modifies start at the safe default of 100.
  settings.pinned.max_failed_logins = 7;
  {
    auto detect = detector(settings);
    EXPECT_EQ(configuration_thresholds().max_failed_logins, 7) << "pinned";
    EXPECT_EQ(configuration_thresholds().max_file_modifies, 100) << "the safe default before learning";
    // Two days of a build server (this machine): 80 modifications under /usr/bin in every five minutes, fed as
    // history.
    for (int window = 0; window < 2 * 288; ++window) {
      std::vector<store::Event> churn;
      for (int i = 0; i < 80; ++i) {
        churn.push_back(file_change(now_ms_ + i, "File Modify", "/usr/bin/tool" + std::to_string(i % 7), "builder"));
      }
      detect->committed(churn, Freshness::history);
      now_ms_ += 300 * kSecond;
    }
    // An empty live commit closes the last window; the learned value is applied there.
    detect->committed({}, Freshness::live);
    // 120 is the steady 80 raised by half, within the one-step limit of 100 to 150.
    EXPECT_EQ(detect->thresholds_in_force().max_file_modifies, 120);
    EXPECT_EQ(anomalies_of("File Modify Burst"), 0u);
    EXPECT_EQ(anomalies_of("Threshold Raised"), 1u) << "the rise is seen";
  }
  // A new detector over the same file reads 120 back, and deletes stay at their default of 20.
  auto restarted = detector(settings);
  EXPECT_EQ(configuration_thresholds().max_file_modifies, 120) << "kept in the store";
  EXPECT_EQ(configuration_thresholds().max_file_deletes, 20);
  EXPECT_EQ(configuration_thresholds().max_failed_logins, 7);
  // The normal churn no longer pages anyone; a burst well above it does.
  std::vector<store::Event> usual, burst;
  for (int i = 0; i < 80; ++i) usual.push_back(file_change(now_ms_ + i, "File Modify", "/usr/bin/t", "builder"));
  restarted->committed(usual, Freshness::live);
  EXPECT_EQ(anomalies_of("File Modify Burst"), 0u);
  // 200 more on top of the 80 within moments: the window now holds far more than 120, so it
  // crosses.
  for (int i = 0; i < 200; ++i)
    burst.push_back(file_change(now_ms_ + 1000 + i, "File Modify", "/usr/bin/t", "builder"));
  restarted->committed(burst, Freshness::live);
  EXPECT_EQ(anomalies_of("File Modify Burst"), 1u);
}

TEST_F(DetectorOverStore, WalkingTheThresholdUpIsSlowCappedAndSeenAndABurstStillAlerts) {
  test_support::must(database_->write([](store::Connection& c) {
    store::store_contacts(c, {"ops@example.org", "", "", ""});
  }));
  detect::DetectionSettings settings;
  // Hour-long windows, so the day between rises is 24 of them.
  settings.window_seconds = 3600;
  const std::int64_t window_ms = settings.window_seconds * kSecond;
  std::vector<std::int64_t> seen;
  {
    auto detect = detector(settings);
    // Three days (72 windows) before the restart, then five more with the rises carried over.
    seen = fail_one_under_every_window(*detect, "web-01", 3, window_ms);
  }
  // A restart in between forgets nothing: neither the value nor when it last rose.
  auto detect = detector(settings);
  const auto later = fail_one_under_every_window(*detect, "web-01", 5, window_ms);
  seen.insert(seen.end(), later.begin(), later.end());

  EXPECT_EQ(anomalies_of("Repeated Failed Logins"), 0u) << "one under the threshold is never an anomaly";
  std::vector<std::int64_t> rises;  // the value after each rise
  // Starting 24 windows back lets a rise in window 0 pass the day-gap check; 5 is the default
  // before any rise.
  std::int64_t last_rise_window = -24;
  std::int64_t previous = 5;
  for (std::size_t window = 0; window < seen.size(); ++window) {
    // A value that did not rise must equal the last one: the walked-up threshold never falls back
    // here.
    if (seen[window] <= previous) {
      EXPECT_EQ(seen[window], previous) << "window " << window;
      continue;
    }
    EXPECT_GE(static_cast<std::int64_t>(window) - last_rise_window, 24) << "one rise a day at most";
    EXPECT_LE(seen[window], previous + previous / 2) << "by half at most";
    last_rise_window = static_cast<std::int64_t>(window);
    rises.push_back(seen[window]);
    previous = seen[window];
  }
  // Five rises, at least a day apart and each at most half again, reach the ceiling of 20 (four
  // times 5) by the fifth day.
  EXPECT_EQ(rises, (std::vector<std::int64_t>{6, 8, 11, 15, 20})) << "five days to the ceiling, then no further";

  // Each rise was recorded as an anomaly naming the host, the threshold and both values, and alerted like any.
  std::vector<std::string> descriptions;
  for (const auto& [type, description] : anomalies()) {
    if (type == "Threshold Raised") descriptions.push_back(description);
  }
  ASSERT_EQ(descriptions.size(), rises.size());
  EXPECT_NE(descriptions[0].find("Max Failed Logins on web-01 raised from 5 to 6"), std::string::npos)
      << descriptions[0];
  EXPECT_NE(descriptions[0].find("learned from 1 day of history"), std::string::npos) << descriptions[0];
  EXPECT_NE(descriptions[4].find("raised from 15 to 20"), std::string::npos) << descriptions[4];
  EXPECT_EQ(test_support::must(database_->read([](store::Connection& c) {
              auto q = c.prepare("SELECT count(*) FROM alerts WHERE type = 'Threshold Raised' AND hostname = 'web-01'");
              q.step();
              return q.integer(0);
            })),
            static_cast<std::int64_t>(rises.size()));

  // Then 100 failures in a tenth of a second from one address.
  detect->committed(burst_from("198.51.100.23", 100, 100, "web-01"), Freshness::live);
  std::size_t naming_the_address = 0;
  for (const auto& [type, description] : anomalies()) {
    naming_the_address += type == "Repeated Failed Logins" &&
                          description.find("on web-01 for address 198.51.100.23") != std::string::npos;
  }
  EXPECT_EQ(naming_the_address, 1u);
}

TEST_F(DetectorOverStore, OneNoisyHostDoesNotRaiseAnotherHostsThreshold) {
  detect::DetectionSettings settings;
  settings.window_seconds = 3600;
  auto detect = detector(settings);
  // Six days of failures one under the threshold carry web-01 to the ceiling of 20.
  fail_one_under_every_window(*detect, "web-01", 6, settings.window_seconds * kSecond);
  ASSERT_EQ(detect->thresholds_in_force("web-01").max_failed_logins, 20);
  EXPECT_EQ(detect->thresholds_in_force("db-01").max_failed_logins, 5);
  EXPECT_EQ(configuration_thresholds().max_failed_logins, 5) << "this machine (build-01) learned nothing either";

  // 12 failed root logins from one foreign address on the quiet host.
  detect->committed(burst_from("198.51.100.7", 12, 60 * kSecond, "db-01"), Freshness::live);
  ASSERT_EQ(anomalies_of("Repeated Failed Logins"), 1u);
  EXPECT_NE(anomalies().back().second.find("on db-01 for address 198.51.100.7"), std::string::npos)
      << anomalies().back().second;
}

TEST_F(DetectorOverStore, WindowsAtOrOverTheThresholdTeachNothing) {
  detect::DetectionSettings settings;
  settings.window_seconds = 3600;
  // No cool-down, so every hour's six failures make anomalies while the learning is watched.
  settings.cooldown_seconds = 0;
  auto detect = detector(settings);
  // Three days of six failures an hour against a threshold of five: anomalies, never the host's normal.
  for (int window = 0; window < 3 * 24; ++window) {
    // Six failures a minute-spread apart, one over the threshold of 5, in each of 72 hours.
    detect->committed(burst_from("203.0.113.50", 6, 60 * kSecond, "web-01"), Freshness::live);
    now_ms_ += settings.window_seconds * kSecond;
  }
  detect->committed({}, Freshness::live);
  // Windows that crossed do not feed learning, so the value stays at 5.
  EXPECT_EQ(detect->thresholds_in_force("web-01").max_failed_logins, 5);
  EXPECT_EQ(anomalies_of("Threshold Raised"), 0u);
  EXPECT_GT(anomalies_of("Repeated Failed Logins"), 0u);
}

TEST_F(DetectorOverStore, EveryHostsValuesAreStoredWithTheirSourceAndHistory) {
  detect::DetectionSettings settings;
  settings.window_seconds = 3600;
  // Deletes are pinned to 30; the test checks that the stored row reports this value and source.
  settings.pinned.max_file_deletes = 30;
  {
    auto detect = detector(settings);
    fail_one_under_every_window(*detect, "web-01", 2, settings.window_seconds * kSecond);
  }
  std::map<std::pair<std::string, std::string>, store::HostThreshold> rows;
  for (const auto& row : host_thresholds()) rows[{row.hostname, row.measure}] = row;
  // Four measures for each of two hosts: build-01, the machine itself, and web-01, which the
  // failures named.
  ASSERT_EQ(rows.size(), 8u) << "four for this machine, four for web-01";
  const auto& logins = rows[{"web-01", "maxFailedLogins"}];
  EXPECT_EQ(logins.value, 6);
  EXPECT_EQ(logins.source, "learned");
  // Dividing by a day rounds down, so anything from one day up to just under two reads as 1.
  EXPECT_EQ(logins.observed_ms / (24 * 3600 * kSecond), 1) << "two days fed, the first window closed an hour in";
  // The last learning happened at the clock's final reading, when the last window closed.
  EXPECT_EQ(logins.learned_ms, now_ms_);
  EXPECT_GT(logins.changed_ms, 0);
  const auto& deletes = rows[{"web-01", "maxFileDeletes"}];
  EXPECT_EQ(deletes.source, "pinned");
  EXPECT_EQ(deletes.value, 30);
  const auto& creates = rows[{"build-01", "maxFileCreates"}];
  EXPECT_EQ(creates.source, "default");
  EXPECT_EQ(creates.changed_ms, 0) << "never changed";

  // Without learning, every learned value goes back to the default at the next start.
  settings.learning = false;
  auto unlearned = detector(settings);
  EXPECT_EQ(unlearned->thresholds_in_force("web-01").max_failed_logins, 5);
  for (const auto& row : host_thresholds()) {
    if (row.measure == "maxFailedLogins") EXPECT_EQ(row.source, "default") << row.hostname;
  }
}

TEST_F(DetectorOverStore, ADatabaseFromBeforePerHostLearningOpensAndKeepsItsRows) {
  // As the fleet-wide learning left it: its own tables, a walked-up value in the record, no per-host table.
  test_support::must(database_->write([](store::Connection& c) {
    // Recreates the older schema: no per-host table, two older learning tables with one row each,
    // and a configuration holding 213 logins and an email.
    c.execute(
        "DROP TABLE host_thresholds;\n"
        "CREATE TABLE detection_windows (measure TEXT NOT NULL, window_start INTEGER NOT NULL, busiest INTEGER NOT "
        "NULL, PRIMARY KEY (measure, window_start)) WITHOUT ROWID;\n"
        "CREATE TABLE detection_learning (measure TEXT PRIMARY KEY, since_ms INTEGER NOT NULL, window_ms INTEGER "
        "NOT NULL);\n"
        "INSERT INTO detection_windows VALUES ('maxFailedLogins', 0, 142);\n"
        "INSERT INTO detection_learning VALUES ('maxFailedLogins', 0, 300000);\n"
        "UPDATE configuration SET max_failed_logins = 213, email = 'ops@example.org'");
  }));
  // The open database is released first, so the same file is opened afresh and its schema handled
  // on opening.
  database_.reset();
  database_ = test_support::open_database(directory_.file("service.db"));
  auto detect = detector();
  // 5, not 213: the old record is not taken as this machine's value.
  EXPECT_EQ(configuration_thresholds().max_failed_logins, 5) << "this machine's value, learned afresh";
  EXPECT_EQ(test_support::must(database_->read([](store::Connection& c) {
              auto q = c.prepare(
                  "SELECT (SELECT count(*) FROM detection_windows) + (SELECT count(*) FROM detection_learning), "
                  "(SELECT email FROM configuration)");
              q.step();
              return std::to_string(q.integer(0)) + " " + q.text(1);
            })),
            "2 ops@example.org");
}

// add takes a key, a value, a time and the number of distinct values needed. In the
// value-seen-again case, a is seen again at 50, so at 70 the window holds b at 30, a at 50 and c,
// which is three, though the first a at 0 has left.
TEST(DistinctCounter, CrossesAtTheNumberOfDistinctValuesInTheWindow) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::int64_t, const char*>> seen;  // second, value
    std::vector<std::size_t> crossing_at;
  };
  // Window: 60 s, threshold 3, cool-down 600 s.
  const Case cases[] = {
      {"the same value again is not another", {{0, "a"}, {1, "a"}, {2, "b"}, {3, "b"}}, {}},
      {"three distinct", {{0, "a"}, {1, "b"}, {2, "a"}, {3, "c"}}, {3}},
      {"the oldest fell out of the window", {{0, "a"}, {30, "b"}, {60, "c"}}, {}},
      {"a value seen again stays in", {{0, "a"}, {30, "b"}, {50, "a"}, {70, "c"}}, {3}},
      {"quiet in the cool-down", {{0, "a"}, {1, "b"}, {2, "c"}, {3, "d"}, {4, "e"}}, {2}},
  };
  for (const auto& c : cases) {
    detect::DistinctCounter counter(60 * kSecond, 600 * kSecond);
    std::vector<std::size_t> crossed;
    for (std::size_t i = 0; i < c.seen.size(); ++i) {
      if (counter.add("k", c.seen[i].second, c.seen[i].first * kSecond, 3)) crossed.push_back(i);
    }
    EXPECT_EQ(crossed, c.crossing_at) << c.what;
  }
  // No cool-down and a threshold of 100000 that is never reached; only the forgetting is checked.
  detect::DistinctCounter counter(60 * kSecond, 0);
  // Three keys over 5000 ms, then one key at 1000 s, long past the 60 s window: the three idle
  // keys are dropped.
  for (int i = 0; i < 5000; ++i) counter.add("k " + std::to_string(i % 3), "v" + std::to_string(i), i, 100000);
  counter.add("later", "v", 1000 * kSecond, 2);
  EXPECT_EQ(counter.keys(), 1u) << "idle keys are forgotten";
}

store::Event login(std::int64_t unix_ms, const std::string& ip, const std::string& user,
                   const std::string& country = "", const std::string& host = "web-01") {
  // Built as a failure, then retyped to Login with an accepted-password message and an optional
  // country.
  store::Event event = failed_login(unix_ms, ip, user, host);
  event.type = "Login";
  event.country = country;
  event.message = "Accepted password for " + user + " from " + ip + " port 22 ssh2";
  return event;
}

TEST_F(DetectorOverStore, ALoginAfterFailuresForItsAccountOrFromItsAddressIsSeen) {
  using Case = SettingsCase;
  const auto t = now_ms_;
  const auto failure_not_counted = [&](std::int64_t at) {
    auto event = failed_login(at, "203.0.113.9", "alice");
    // Marked as not counting, so these three must not make the login suspicious.
    event.counts = false;  // a refused key before the login: the client trying its keys in turn
    return event;
  };
  // Failures for alice (or for user0, user1, ... where one_name is false) from the addresses in turn, a second apart.
  const auto failures = [&](int count, std::vector<std::string> addresses, bool one_name = true) {
    std::vector<store::Event> events;
    for (int i = 0; i < count; ++i) {
      // Addresses are taken in turn by index, so one address repeats for every failure.
      const auto& address = addresses[static_cast<std::size_t>(i) % addresses.size()];
      events.push_back(failed_login(t + i, address, one_name ? "alice" : "user" + std::to_string(i)));
    }
    return events;
  };
  const auto then = [](std::vector<store::Event> events, std::vector<store::Event> more) {
    events.insert(events.end(), more.begin(), more.end());
    return events;
  };
  const std::vector<std::string> one{"203.0.113.9"};
  // Three seconds after the first failure at t; the failures lie t to t+2 ms, well within the 300
  // s window.
  const auto alice_logs_in = login(t + 3 * kSecond, "203.0.113.9", "alice");
  const auto no_change = [](detect::DetectionSettings&) {};
  // Half of the default 5 rounded up is 3, so three failures qualify and two do not. A login 301 s
  // later is past the window, and at 100 % all 5 are needed. Several logins after one set of
  // failures give one anomaly.
  const Case cases[] = {
      {"three failures for the account, then its login (half of 5, rounded up)", no_change,
       then(failures(3, one), {alice_logs_in}), Freshness::live, 1},
      {"two are not enough", no_change, then(failures(2, one), {alice_logs_in}), Freshness::live, 0},
      {"by the address: other names failed from it", no_change,
       then(failures(3, one, false), {login(t + 3 * kSecond, "203.0.113.9", "bob")}), Freshness::live, 1},
      {"by the account: the failures came from elsewhere", no_change,
       then(failures(3, {"198.51.100.1", "198.51.100.2", "198.51.100.3"}),
            {login(t + 3 * kSecond, "192.0.2.44", "alice")}),
       Freshness::live, 1},
      {"the failures were before the window", no_change,
       then(failures(3, one), {login(t + 301 * kSecond, "203.0.113.9", "alice")}), Freshness::live, 0},
      {"refused keys are no failures",
       no_change,
       {failure_not_counted(t), failure_not_counted(t + 1), failure_not_counted(t + 2), alice_logs_in},
       Freshness::live,
       0},
      {"history never alerts", no_change, then(failures(3, one), {alice_logs_in}), Freshness::history, 0},
      {"a share of 100 % asks for the whole threshold", [](auto& s) { s.signals.login_after_failures_percent = 100; },
       then(failures(3, one), {alice_logs_in}), Freshness::live, 0},
      {"one anomaly for a login after failures, not one per login", no_change,
       then(failures(3, one), {alice_logs_in, login(t + 4 * kSecond, "203.0.113.9", "alice"),
                               login(t + 5 * kSecond, "203.0.113.9", "alice")}),
       Freshness::live, 1},
  };
  for (const auto& c : cases) {
    run_afresh(c);
    EXPECT_EQ(anomalies_of("Login After Failures"), c.expected) << c.what;
  }
  // A fresh detector and an empty table, so the one row is the one whose exact wording is checked.
  auto detect = detector();
  test_support::must(database_->write([](store::Connection& conn) { conn.execute("DELETE FROM anomalies"); }));
  detect->committed(then(failures(3, one), {alice_logs_in}), Freshness::live);
  ASSERT_EQ(anomalies().size(), 1u);
  EXPECT_EQ(anomalies()[0].second,
            "Login for user alice on web-01 from 203.0.113.9 after 3 failed logins for user alice and 3 failed logins "
            "from address 203.0.113.9 within 300 s before it (at or over 3, 50 % of the threshold 5)");
}

TEST_F(DetectorOverStore, ManyNamesFromOneAddressAndManyAddressesForOneAccountAreSeen) {
  const auto t = now_ms_;
  struct Case {
    const char* what;
    std::vector<store::Event> events;
    std::size_t enumerations, distributed, counted;
  };
  std::vector<store::Event> five_names, four_names, five_names_slowly, ten_addresses, nine_addresses;
  for (int i = 0; i < 5; ++i) five_names.push_back(failed_login(t + i, "203.0.113.9", "user" + std::to_string(i)));
  for (int i = 0; i < 4; ++i) four_names.push_back(failed_login(t + i, "203.0.113.9", "user" + std::to_string(i)));
  for (int i = 0; i < 5; ++i) {
    // Five names 100 s apart span 400 s, more than the 300 s window, so no enumeration.
    five_names_slowly.push_back(failed_login(t + i * 100 * kSecond, "203.0.113.9", "user" + std::to_string(i)));
  }
  // One try every 6 minutes, each from an address of its own: under every per-address and per-account count.
  for (int i = 0; i < 10; ++i) {
    // Tries 360 s apart: ten span 3240 s, inside an hour, and each address appears once.
    auto event = failed_login(t + i * 360 * kSecond, "198.51.100." + std::to_string(i + 1), "alice");
    (i < 9 ? nine_addresses : ten_addresses).push_back(event);
    // The first nine go to both lists and the tenth only to ten_addresses, which thus holds all
    // ten in order.
    if (i < 9) ten_addresses.push_back(event);
  }
  const Case cases[] = {
      {"five names from one address", five_names, 1, 0, 1},
      {"four are not enough", four_names, 0, 0, 0},
      {"five names spread over more than the window", five_names_slowly, 0, 0, 0},
      {"ten addresses for one account in an hour", ten_addresses, 0, 1, 0},
      {"nine are not enough", nine_addresses, 0, 0, 0},
  };
  for (const auto& c : cases) {
    test_support::must(database_->write([](store::Connection& conn) { conn.execute("DELETE FROM anomalies"); }));
    auto detect = detector();
    for (const auto& event : c.events) {
      // Each event is committed alone with the clock at its time, as a live stream would arrive.
      now_ms_ = event.unix_ms;
      detect->committed({event}, Freshness::live);
    }
    // The clock goes back to t so the next case starts at the same moment.
    now_ms_ = t;
    EXPECT_EQ(anomalies_of("User Enumeration"), c.enumerations) << c.what;
    EXPECT_EQ(anomalies_of("Distributed Attempts"), c.distributed) << c.what;
    EXPECT_EQ(anomalies_of("Repeated Failed Logins"), c.counted) << c.what;
  }
  test_support::must(database_->write([](store::Connection& conn) { conn.execute("DELETE FROM anomalies"); }));
  auto detect = detector();
  detect->committed(five_names, Freshness::live);
  const auto found = anomalies();
  const auto enumeration =
      std::find_if(found.begin(), found.end(), [](const auto& row) { return row.first == "User Enumeration"; });
  ASSERT_NE(enumeration, found.end());
  // Names are listed newest first. The five failures lie within 4 ms, which reads as 0 s.
  EXPECT_EQ(enumeration->second,
            "5 user names failed on web-01 from address 203.0.113.9 within 0 s (threshold 5 distinct names in 300 s; "
            "latest: user4, user3, user2, user1, user0)");
}

TEST_F(DetectorOverStore, ALoginFromACountryTheAccountHasNotLoggedInFromIsNewCountry) {
  constexpr std::int64_t kDay = 24 * 3600 * kSecond;
  const auto t = now_ms_;
  struct Case {
    const char* what;
    std::vector<store::Event> history;  // stored before
    store::Event login;
    std::size_t expected;
  };
  const Case cases[] = {
      {"France before, Germany now",
       {login(t - 3 * kDay, "198.51.100.1", "alice", "France")},
       login(t, "203.0.113.9", "alice", "Germany"),
       1},
      {"France before and now",
       {login(t - 3 * kDay, "198.51.100.1", "alice", "France")},
       login(t, "198.51.100.2", "alice", "France"),
       0},
      {"no history at all", {}, login(t, "203.0.113.9", "alice", "Germany"), 0},
      {"another account's history",
       {login(t - kDay, "198.51.100.1", "bob", "France")},
       login(t, "203.0.113.9", "alice", "Germany"),
       0},
      {"history older than the days looked at",
       {login(t - 15 * kDay, "198.51.100.1", "alice", "France")},
       login(t, "203.0.113.9", "alice", "Germany"),
       0},
      {"a failed login is no history",
       {failed_login(t - kDay, "198.51.100.1", "alice")},
       login(t, "203.0.113.9", "alice", "Germany"),
       0},
      {"from the local network",
       {login(t - kDay, "198.51.100.1", "alice", "France")},
       login(t, "192.168.1.20", "alice", "Local network"),
       0},
      {"only the local network before: the first country is new",
       {login(t - kDay, "192.168.1.20", "alice", "Local network")},
       login(t, "203.0.113.9", "alice", "Germany"),
       1},
  };
  for (const auto& c : cases) {
    test_support::must(database_->write([&](store::Connection& conn) {
      conn.execute("DELETE FROM anomalies");
      // Events are cleared too, so the country lookup sees only this case's history.
      conn.execute("DELETE FROM events");
      for (const auto& event : c.history) store::insert_event(conn, event);
      // The login itself is stored before it is committed, as it would be when the detector sees
      // it.
      store::insert_event(conn, c.login);
    }));
    auto detect = detector();
    detect->committed({c.login}, Freshness::live);
    EXPECT_EQ(anomalies_of("New Country"), c.expected) << c.what;
  }
  // Every case cleared anomalies first, so only the last case's row remains: a first country after
  // local-network logins only.
  const auto found = anomalies();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].second,
            "Login for user alice on web-01 from 203.0.113.9 (Germany): none of its logins in the 14 days before came "
            "from Germany (they came from the local network or addresses without a country)");
  detect::DetectionSettings off;
  // A lookback of 0 days turns the new-country check off.
  off.signals.new_country_history_days = 0;
  test_support::must(database_->write([](store::Connection& conn) { conn.execute("DELETE FROM anomalies"); }));
  detector(off)->committed({login(t, "203.0.113.9", "alice", "Germany")}, Freshness::live);
  EXPECT_EQ(anomalies_of("New Country"), 0u) << "0 days: not looked for";
}

TEST(ServiceSettings, RefusesWithTheKeyPathAndTheReason) {
  test_support::TemporaryDirectory directory;
  struct Case {
    const char* json;
    const char* error;  // empty: accepted
  };
  const Case cases[] = {
      {R"({})", ""},
      {R"({"files":{"roots":["/srv/www/"],"ignore":["*.swp"],"journalEntries":true},"detection":{"pinned":{"maxFailedLogins":3}}})",
       ""},
      {R"({"detection":{"windowSeconds":5}})",
       "settings: detection.windowSeconds: must be a whole number from 10 to 86400"},
      {R"({"detection":{"windowSeconds":30.5}})",
       "settings: detection.windowSeconds: must be a whole number from 10 to 86400"},
      {R"({"detection":{"pinned":{"maxFileDeletes":0}}})",
       "settings: detection.pinned.maxFileDeletes: must be a whole number from 1 to 1000000"},
      {R"({"detection":{"pinned":{"maxLogins":3}}})", "settings: detection.pinned.maxLogins: unknown key"},
      {R"({"detection":{"allow":{"addresses":["10.0.0.0/33"]}}})",
       "settings: detection.allow.addresses: \"10.0.0.0/33\" is not an IP address or a network such as 10.0.0.0/8"},
      {R"({"detection":{"loginAfterFailures":{"percentOfThreshold":50},"userEnumeration":{"distinctUsers":8},"distributed":{"distinctAddresses":20,"windowSeconds":7200},"newCountry":{"historyDays":30}}})",
       ""},
      {R"({"detection":{"loginAfterFailures":{"percentOfThreshold":0}}})",
       "settings: detection.loginAfterFailures.percentOfThreshold: must be a whole number from 1 to 100"},
      {R"({"detection":{"userEnumeration":{"distinctUsers":1}}})",
       "settings: detection.userEnumeration.distinctUsers: must be a whole number from 2 to 10000"},
      {R"({"detection":{"distributed":{"windowSeconds":10}}})",
       "settings: detection.distributed.windowSeconds: must be a whole number from 60 to 604800"},
      {R"({"detection":{"newCountry":{"days":3}}})", "settings: detection.newCountry.days: unknown key"},
      {R"({"files":{"roots":["etc"]}})", "settings: files.roots: must be a list of absolute paths; \"etc\" is not one"},
      {R"({"files":{"method":"poll"}})", "settings: files.method: must be one of \"auto\", \"fanotify\", \"inotify\""},
      {R"({"files":{"rootz":[]}})", "settings: files.rootz: unknown key"},
      {R"({"filez":{}})", "settings: filez: unknown key"},
      {R"([1])", "must hold one JSON object"},
  };
  const auto path = directory.file("service.json");
  for (const auto& c : cases) {
    // Truncated each time so the file holds only this case's text.
    std::ofstream(path, std::ios::trunc) << c.json;
    ::chmod(path.c_str(), 0600);
    // The second argument true marks the path as named, which must then exist; the final checks
    // show false lets it be absent.
    const auto loaded = load_service_settings(path, true);
    // An empty expected error means the settings must load.
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(loaded) << c.json << ": " << loaded.error().message;
    } else {
      ASSERT_FALSE(loaded) << c.json;
      EXPECT_NE(loaded.error().message.find(c.error), std::string::npos) << loaded.error().message;
    }
  }
  const auto accepted = load_service_settings(path, true);
  ::chmod(path.c_str(), 0644);
  const auto readable = load_service_settings(path, true);
  ASSERT_FALSE(readable);
  EXPECT_NE(readable.error().message.find("readable or writable by others"), std::string::npos);
  EXPECT_TRUE(load_service_settings(directory.file("absent.json"), false)) << "the default file may be absent";
  EXPECT_FALSE(load_service_settings(directory.file("absent.json"), true)) << "a named file may not";
}

}  // namespace
