// The real program reading a journal directory, killed with SIGKILL in the middle of ingesting it, then started
// again over the same database: every entry ends up recorded exactly once.

#include "support/child_process.h"
#include "support/journal_fixture.h"
#include "support/temporary_directory.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

using namespace service::test_support;

namespace {

// Counts of the events table, read the way any other reader would (WAL: never blocks the writer).
std::pair<long long, long long> counted(const std::string& database) {
  sqlite3* db = nullptr;
  std::pair<long long, long long> counts{0, 0};
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*), count(DISTINCT message) FROM events", -1, &statement, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      counts = {sqlite3_column_int64(statement, 0), sqlite3_column_int64(statement, 1)};
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return counts;
}

std::unique_ptr<ChildProcess> start_service(const TemporaryDirectory& directory, const std::string& settings, int run) {
  return std::make_unique<ChildProcess>(std::vector<std::string>{SERVICE_BINARY, "--settings", settings, "--db",
                                                                 directory.file("service.db"), "--port", "0"},
                                        directory.file("run-" + std::to_string(run) + ".out"));
}

TEST(JournalIngestCrash, AKillDuringIngestLosesNothingAndRepeatsNothing) {
  // Entries are stamped an hour back, one millisecond apart, so all 40000 span 40 seconds and lie
  // well inside historyDays 30; every one is read as history.
  constexpr long long kEntries = 40000;  // five transactions of the reader: a kill after the first lands mid-way
  TemporaryDirectory directory;
  const std::string journal = directory.file("remote");
  std::filesystem::create_directory(journal);
  std::vector<JournalFields> entries;
  const auto start = now_us() - 3'600'000'000LL;
  for (long long i = 0; i < kEntries; ++i) {
    entries.push_back(sshd_entry(i % 2 ? "web-01" : "db-02",
                                 "Failed password for invalid user u" + std::to_string(i) + " from 203.0.113." +
                                     std::to_string(i % 250 + 1) + " port " + std::to_string(1024 + i % 60000) +
                                     " ssh2",
                                 start + i * 1000));
  }
  write_journal_file(journal + "/remote.journal", entries);
  const std::string settings = directory.file("settings.json");
  // Only the listed directory is read ("local": false), so the fixture file is the service's one
  // source of entries.
  std::ofstream(settings) << R"({"journal": {"local": false, "historyDays": 30, "directories": [")" << journal
                          << R"("]}})";
  chmod(settings.c_str(), 0600);
  const std::string database = directory.file("service.db");

  auto first = start_service(directory, settings, 1);
  ASSERT_FALSE(first->exited());
  long long seen_before_kill = 0;
  // Polls up to 2000 times, 5 ms apart, until a first commit is visible, so the kill lands after
  // at least one transaction; counted() returning 0 also covers a database or table that does not
  // exist yet.
  for (int i = 0; i < 2000 && seen_before_kill == 0; ++i) {
    seen_before_kill = counted(database).first;
    if (seen_before_kill == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // SIGKILL gives the service no chance to finish its current transaction: only what SQLite had
  // already committed survives into the second run.
  first->signal(SIGKILL);
  first->wait_for_exit();
  const auto after_kill = counted(database);
  // Whatever was committed is whole: no entry twice.
  EXPECT_EQ(after_kill.first, after_kill.second);
  // Still a pass, but then the run did not exercise a kill mid-ingest; the note makes that visible
  // in the output.
  if (after_kill.first == kEntries) std::cout << "note: ingest finished before the kill landed\n";

  auto second = start_service(directory, settings, 2);
  ASSERT_FALSE(second->exited());
  std::pair<long long, long long> counts;
  // Up to 1200 polls 50 ms apart, about a minute, for the restarted service to reach the full
  // count.
  for (int i = 0; i < 1200; ++i) {
    counts = counted(database);
    if (counts.first >= kEntries) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The pause and fresh read let rows written after the count first reached kEntries show up, as a
  // total above kEntries.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  counts = counted(database);
  // Unlike the kill, SIGTERM lets the service stop on its own; its exit status must be 0, with its
  // stderr printed otherwise.
  second->signal(SIGTERM);
  const int status = second->wait_for_exit();
  EXPECT_EQ(counts.first, kEntries) << "killed after " << after_kill.first;
  EXPECT_EQ(counts.second, kEntries) << "an entry was recorded twice";
  EXPECT_EQ(status, 0) << second->err();
}

}  // namespace
