// Threshold learning in the built program, its clock moved on by the test through libfaketime: days of an attacker
// failing one below the threshold in every window, from another host's journal as systemd-journal-remote writes it.

#include "support/child_process.h"
#include "support/eventually.h"
#include "support/http_expectations.h"
#include "support/journal_fixture.h"
#include "support/temporary_directory.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/stat.h>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

using namespace service::test_support;

namespace {

// Six hours of fake time per window; the settings pass the same value as detection.windowSeconds,
// so each clock step moves the service into a new window.
constexpr std::int64_t kWindowSeconds = 6 * 3600;

// Truncates and rewrites the whole file, then sets its mode (0600 unless given); used for both the
// settings and the libfaketime offset file.
void write_text(const std::string& path, const std::string& text, mode_t mode = 0600) {
  std::ofstream(path, std::ios::trunc) << text;
  ::chmod(path.c_str(), mode);
}

TEST(LearningBinary, WalkingTheThresholdUpForDaysStopsAtTheCeilingEachRiseIsListedAndABurstStillAlerts) {
  TemporaryDirectory directory;
  const auto journals = directory.file("journals");
  ::mkdir(journals.c_str(), 0700);
  const auto settings = directory.file("service.json");
  // The service reads journals only from the test's directory, with the local journal and file
  // watching off, and its window length is the one the loop steps by.
  write_text(settings, R"({"journal":{"local":false,"directories":[")" + journals +
                           R"("]},"files":{"enabled":false},"detection":{"windowSeconds":)" +
                           std::to_string(kWindowSeconds) + "}}");
  // The service's wall clock is the real one plus this offset, read again at every call; monotonic time stays.
  const auto clock = directory.file("clock");
  std::int64_t offset_s = 0;
  write_text(clock, "+0");
  // Port 0 lets the system choose; the listening address is read from the child's first output
  // line, and the port is the text after its last colon.
  ChildProcess service({"/usr/bin/env", std::string("LD_PRELOAD=") + LIBFAKETIME, "FAKETIME_TIMESTAMP_FILE=" + clock,
                        "FAKETIME_NO_CACHE=1", "FAKETIME_DONT_FAKE_MONOTONIC=1", SERVICE_BINARY, "--db",
                        directory.file("service.db"), "--port", "0", "--settings", settings},
                       directory.file("out"));
  const auto line = service.first_line();
  ASSERT_TRUE(line) << service.err();
  httplib::Client client("127.0.0.1", std::stoi(line->substr(line->rfind(':') + 1)));

  // Returns web-01's maxFailedLogins entry from the status; until web-01 has an entry it yields
  // value 5, the figure the final check treats as the default, of which 20 is four times.
  const auto web01_logins = [&]() -> nlohmann::json {
    const auto status = json_of(client.Get("/api/status"));
    for (const auto& host : status["thresholds"]) {
      if (host["hostname"] == "web-01") return host["maxFailedLogins"];
    }
    return {{"value", 5}};
  };
  // Descriptions of every anomaly of the given type found on one page of up to 100.
  const auto anomalies_of = [&](const std::string& type) {
    std::vector<std::string> found;
    const auto page = json_of(client.Get("/api/anomalies?pageSize=100"));
    for (const auto& item : page["items"]) {
      if (item["type"] == type) found.push_back(item["description"]);
    }
    return found;
  };
  std::int64_t events = 0;
  int files = 0;
  // Writes count failures from one address into a new numbered journal file, spaced spacing_us
  // apart and timestamped from the service's shifted clock. It then waits until the service's
  // event total equals the running sum, so the clock moves on only after these entries are
  // counted. For threshold 5 it writes 4 entries, 1 ms apart.
  const auto fail_from = [&](const std::string& address, std::int64_t count, std::int64_t spacing_us) {
    const auto start_us = now_us() + offset_s * 1'000'000;
    std::vector<JournalFields> entries;
    for (std::int64_t i = 0; i < count; ++i) {
      entries.push_back(sshd_entry(
          "web-01", "Failed password for root from " + address + " port " + std::to_string(40000 + i) + " ssh2",
          start_us + i * spacing_us));
    }
    write_journal_file(journals + "/" + std::to_string(++files) + ".journal", entries);
    events += count;
    return eventually([&] { return json_of(client.Get("/api/events?pageSize=1"))["totalCount"] == events; });
  };

  // Six days, one below the threshold in force in each six-hour window.
  std::vector<std::int64_t> seen;
  for (int window = 0; window < 24; ++window) {
    // The threshold is read again before each window so the failures stay one short of whatever
    // value is in force; 24 windows of six hours make six days.
    const auto threshold = web01_logins()["value"].get<std::int64_t>();
    seen.push_back(threshold);
    ASSERT_TRUE(fail_from("203.0.113.9", threshold - 1, 1000)) << "window " << window << "\n" << service.err();
    offset_s += kWindowSeconds;
    // Moves the service's wall clock into the next window; the next batch's timestamps follow it
    // through offset_s.
    write_text(clock, "+" + std::to_string(offset_s));
  }
  EXPECT_TRUE(anomalies_of("Repeated Failed Logins").empty());
  const auto logins = web01_logins();
  // Learning rises in steps and stops at 20, four times the default of 5, with the source marked
  // as learned.
  EXPECT_EQ(logins["value"], 20) << "four times the default at most; before, it went on to 213. Seen: "
                                 << ::testing::PrintToString(seen);
  EXPECT_EQ(logins["source"], "learned");
  EXPECT_GE(logins["days"].get<int>(), 4);
  const auto rises = anomalies_of("Threshold Raised");
  // The steps 5, 6, 8, 11, 15, 20 contain five rises, and each one is recorded as its own anomaly.
  EXPECT_EQ(rises.size(), 5u) << "5, 6, 8, 11, 15, 20: each rise listed";
  for (const auto& description : rises) {
    EXPECT_NE(description.find("Max Failed Logins on web-01 raised from "), std::string::npos) << description;
  }
  // The learned threshold belongs to web-01 alone; the service's own configuration keeps 5.
  EXPECT_EQ(json_of(client.Get("/api/configuration"))["maxFailedLogins"], 5)
      << "the record shows this machine's value, not web-01's";

  // Then 100 failures in a tenth of a second from one address.
  ASSERT_TRUE(fail_from("198.51.100.23", 100, 1000));
  // 100 failures 1 ms apart span a tenth of a second and exceed even the ceiling of 20, so this
  // address must still raise a Repeated Failed Logins anomaly.
  EXPECT_TRUE(eventually([&] {
    for (const auto& description : anomalies_of("Repeated Failed Logins")) {
      if (description.find("on web-01 for address 198.51.100.23") != std::string::npos) return true;
    }
    return false;
  })) << service.err();
}

}  // namespace
