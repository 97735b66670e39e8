// The journal reader over real journal files made by systemd-journal-remote: what counts, what is ignored, and
// that the cursor kept with the events makes a restart resume exactly where it stopped.

#include "sources/journal/journal_reader.h"
#include "geo/ip_locator.h"
#include "support/eventually.h"
#include "support/journal_fixture.h"
#include "support/open_database.h"
#include "support/temporary_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

using namespace service::test_support;

namespace service::sources::journal {
namespace {

// Counts what it is handed, by freshness; can hold the reader inside its first call until released.
class RecordingSink : public EventSink {
 public:
  // Adds the batch size to the live or history total and counts the call before it may block, so a
  // test waiting for calls() == 1 sees the call while the reader is still held inside it. The wait
  // releases the mutex, which lets release() and the getters run meanwhile.
  void committed(const std::vector<store::Event>& events, Freshness freshness) override {
    std::unique_lock lock(mutex_);
    (freshness == Freshness::live ? live_ : history_) += events.size();
    ++calls_;
    released_.wait(lock, [&] { return !holding_; });
  }
  // Takes effect only for calls that arrive after it, so it must come before the reader starts in
  // order to catch the first batch.
  void hold() {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  // notify_all wakes every committed() that is waiting; the predicate in their wait makes each one
  // re-check holding_ before it returns.
  void release() {
    std::lock_guard lock(mutex_);
    holding_ = false;
    released_.notify_all();
  }
  std::size_t calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::size_t live() {
    std::lock_guard lock(mutex_);
    return live_;
  }
  std::size_t history() {
    std::lock_guard lock(mutex_);
    return history_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool holding_ = false;
  std::size_t calls_ = 0;
  std::size_t live_ = 0;
  std::size_t history_ = 0;
};

// Failed passwords on web-01 from one address: entry i a millisecond after entry i - 1, its port (1000 + i) making
// each message distinct.
std::vector<JournalFields> failures(int first, int count, std::int64_t start_us) {
  // For example, failures(4, 5, t) gives ports 1004 to 1008, stamped t + 4 ms to t + 8 ms. The
  // tests use ranges that do not overlap, so messages stay unique across files and runs.
  std::vector<JournalFields> entries;
  for (int i = first; i < first + count; ++i) {
    entries.push_back(sshd_entry("web-01",
                                 "Failed password for root from 203.0.113.9 port " + std::to_string(1000 + i) + " ssh2",
                                 start_us + i * 1000));
  }
  return entries;
}

struct StoredEvent {
  std::string hostname, type, severity, source, username, ip_address, country, message;
  bool operator==(const StoredEvent&) const = default;
};

// Rows come in id order, so comparing with an expected vector checks the order of the rows as well
// as their content.
std::vector<StoredEvent> stored_events(store::Database& database) {
  return must(database.read([](store::Connection& c) {
    std::vector<StoredEvent> events;
    auto query = c.prepare(
        "SELECT hostname, type, severity, source, username, ip_address, country, message FROM events ORDER BY id");
    while (query.step()) {
      events.push_back({query.text(0), query.text(1), query.text(2), query.text(3), query.text(4), query.text(5),
                        query.text(6), query.text(7)});
    }
    return events;
  }));
}

// Each entry's message is its own: fewer distinct messages than events means one was recorded twice.
std::size_t distinct_messages(const std::vector<StoredEvent>& events) {
  // Two stored events with the same message collapse into one element of the set.
  std::set<std::string> messages;
  for (const auto& event : events) messages.insert(event.message);
  return messages.size();
}

// The fields journald attaches to sudo's own line: _EXE and _COMM name sudo, _UID is 0, and the
// timestamp is microseconds written as decimal text.
JournalFields sudo_entry(const std::string& message, std::int64_t realtime_us) {
  return {{"_HOSTNAME", "web-01"},
          {"_EXE", "/usr/bin/sudo"},
          {"_COMM", "sudo"},
          {"_UID", "0"},
          {"SYSLOG_FACILITY", "10"},
          {"MESSAGE", message},
          {"__REALTIME_TIMESTAMP", std::to_string(realtime_us)}};
}

// A file-change entry carrying its details in QW_ fields. The first test stores it from
// quellwatch-service.service but not from session-3.scope, even though the two entries are
// otherwise the same.
JournalFields file_change(const std::string& hostname, const std::string& unit, const std::string& change,
                          const std::string& path, std::int64_t realtime_us) {
  return {{"_HOSTNAME", hostname},
          {"_COMM", "quellwatch-serv"},
          {"_UID", "998"},
          {"_SYSTEMD_UNIT", unit},
          {"MESSAGE_ID", "b2c8f0e45a1d4e7a9c3f6d8e1a2b4c70"},
          {"MESSAGE", "file " + change + ": " + path},
          {"QW_PATH", path},
          {"QW_CHANGE", change},
          {"QW_USER", "deploy"},
          {"QW_PROCESS", "cp"},
          {"QW_ROOT", "/etc"},
          {"__REALTIME_TIMESTAMP", std::to_string(realtime_us)}};
}

class JournalReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(journal_dir_);
    database_ = open_database(directory_.file("service.db"));
  }

  // history_days 2 covers fixtures stamped a minute or an hour back; 0 is tested on its own. The
  // log callback takes log_mutex_ because log_says reads log_ from the test thread.
  std::unique_ptr<JournalReader> start_reader(int history_days = 2) {
    JournalReaderConfig config;
    config.directory = journal_dir_;
    config.read_file_changes = true;
    config.history_days = history_days;
    config.batch_size = 3;  // several transactions even for small fixtures
    config.status = &status_;
    return std::make_unique<JournalReader>(*database_, locator_, sink_, config, [this](const std::string& line) {
      std::lock_guard lock(log_mutex_);
      log_.push_back(line);
    });
  }

  // Substring match against every line logged so far, under the same lock as the writer.
  bool log_says(const std::string& text) {
    std::lock_guard lock(log_mutex_);
    return std::any_of(log_.begin(), log_.end(), [&](const auto& line) { return line.find(text) != line.npos; });
  }

  // directory_ is declared first so it exists before journal_dir_'s initializer calls it. Readers
  // are locals of the tests, so they are destroyed before the database, sink and status they hold
  // references to.
  TemporaryDirectory directory_;
  std::string journal_dir_ = directory_.file("remote");
  std::unique_ptr<store::Database> database_;
  geo::IpLocator locator_;
  RecordingSink sink_;
  StatusBoard status_;
  std::mutex log_mutex_;
  std::vector<std::string> log_;
};

TEST_F(JournalReaderTest, TwoHostsLoginsAndFileChangesAreRecordedAndForgeriesAreNot) {
  const auto t = now_us() - 3'600'000'000LL;
  write_journal_file(
      journal_dir_ + "/remote.journal",
      {
          sshd_entry("web-01", "Failed password for root from 203.0.113.7 port 50122 ssh2", t),
          sshd_entry("db-02", "Failed password for invalid user admin from 198.51.100.4 port 4242 ssh2", t + 1,
                     "sshd-session"),
          // logger -t sshd by a user: SYSLOG_IDENTIFIER says sshd, the trusted fields say otherwise.
          {{"_HOSTNAME", "web-01"},
           {"_EXE", "/usr/bin/logger"},
           {"_COMM", "logger"},
           {"_UID", "1000"},
           {"SYSLOG_IDENTIFIER", "sshd"},
           {"SYSLOG_FACILITY", "4"},
           {"MESSAGE", "Failed password for root from 192.0.2.66 port 1 ssh2"},
           {"__REALTIME_TIMESTAMP", std::to_string(t + 2)}},
          // The user name carries an address: it is not the one recorded.
          sshd_entry("web-01", "Invalid user x from 1.2.3.4 port 22 from 203.0.113.50 port 6000", t + 3),
          // PAM's line about the first failure: not a second failure.
          sshd_entry("web-01",
                     "pam_unix(sshd:auth): authentication failure; logname= uid=0 euid=0 tty=ssh ruser= "
                     "rhost=203.0.113.7  user=root",
                     t + 4),
          sshd_entry("db-02", "Accepted publickey for alice from 10.1.2.3 port 50000 ssh2: ED25519 SHA256:abc", t + 5),
          sudo_entry("alice : TTY=pts/0 ; PWD=/home/alice ; USER=root ; COMMAND=/usr/bin/id", t + 6),
          file_change("db-02", "quellwatch-service.service", "deleted", "/etc/passwd-", t + 7),
          // The same entry sent by anyone else on that host.
          file_change("db-02", "session-3.scope", "deleted", "/etc/shadow", t + 8),
      });
  auto reader = start_reader();
  ASSERT_TRUE(eventually([&] { return reader->caught_up(); }));
  EXPECT_FALSE(reader->failed());

  const std::vector<StoredEvent> expected = {
      {"web-01", "Failed Login", "critical", "sshd", "root", "203.0.113.7", "",
       "Failed password for root from 203.0.113.7 port 50122 ssh2"},
      {"db-02", "Failed Login", "warning", "sshd", "admin", "198.51.100.4", "",
       "Failed password for invalid user admin from 198.51.100.4 port 4242 ssh2"},
      {"web-01", "Failed Login", "warning", "sshd", "x from 1.2.3.4 port 22", "203.0.113.50", "",
       "Invalid user x from 1.2.3.4 port 22 from 203.0.113.50 port 6000"},
      {"db-02", "Login", "info", "sshd", "alice", "10.1.2.3", "Local network",
       "Accepted publickey for alice from 10.1.2.3 port 50000 ssh2: ED25519 SHA256:abc"},
      {"web-01", "Privilege Escalation", "warning", "sudo", "alice", "", "",
       "alice : TTY=pts/0 ; PWD=/home/alice ; USER=root ; COMMAND=/usr/bin/id"},
      {"db-02", "File Delete", "warning", "files", "deploy", "", "",
       "File deleted: /etc/passwd- by deploy (cp) under /etc"},
  };
  // Whole-vector equality: both a missing row and an extra row fail, as does a different order.
  EXPECT_EQ(stored_events(*database_), expected);
  // Read back from before the reader started: recorded, never live.
  EXPECT_EQ(sink_.history(), expected.size());
  // Live needs a later arrival; here everything was already in the file before start_reader, so
  // live stays 0.
  EXPECT_EQ(sink_.live(), 0u);
}

// OpenSSH 9.8 and later: the listener (sshd) refuses penalised addresses, each connection's sshd-session writes the
// rest. Lines written from OpenSSH's message formats; the sshd here is 9.2.
TEST_F(JournalReaderTest, TheSplitProcessesOfNewerOpenSshAreReadAsSshd) {
  const auto t = now_us() - 3'600'000'000LL;
  write_journal_file(
      journal_dir_ + "/remote.journal",
      {
          sshd_entry("web-01", "error: PAM: Authentication failure for alice from 198.51.100.7", t, "sshd-session"),
          sshd_entry("web-01", "ROOT LOGIN REFUSED FROM ::ffff:198.51.100.8 port 4711 [preauth]", t + 1,
                     "sshd-session"),
          sshd_entry("web-01",
                     "drop connection #2 from [2001:db8::9]:4712 on [2001:db8::1]:22 penalty: failed authentication",
                     t + 2),
          sshd_entry("web-01",
                     "Accepted publickey for bob from 198.51.100.10 port 4713 ssh2: ED25519-CERT SHA256:Zm9v ID "
                     "bob@corp (serial 3) CA ED25519 SHA256:YmFy",
                     t + 3, "sshd-session"),
      });
  auto reader = start_reader();
  // Waits for the four rows as well as caught_up, so the rows are read only once all of them are
  // present.
  ASSERT_TRUE(eventually([&] { return reader->caught_up() && stored_events(*database_).size() == 4; }));
  std::vector<std::vector<std::string>> found;
  for (const auto& event : stored_events(*database_)) {
    found.push_back({event.type, event.source, event.username, event.ip_address});
  }
  // The ::ffff:-mapped address is stored as plain IPv4, and the bracketed IPv6 of the penalty line
  // is stored without brackets or port. That line names no user, so its user name is empty.
  const std::vector<std::vector<std::string>> expected{
      {"Failed Login", "sshd", "alice", "198.51.100.7"},
      {"Failed Login", "sshd", "root", "198.51.100.8"},
      {"Failed Login", "sshd", "", "2001:db8::9"},
      {"Login", "sshd", "bob", "198.51.100.10"},
  };
  EXPECT_EQ(found, expected);
}

TEST_F(JournalReaderTest, FollowsANewFileAndResumesAfterARestartWithoutLossOrRepetition) {
  const auto t = now_us() - 60'000'000LL;
  // Stamped a minute back, inside the two-day history, so all four count as history.
  write_journal_file(journal_dir_ + "/a.journal", failures(0, 4, t));
  auto reader = start_reader();
  ASSERT_TRUE(eventually([&] { return reader->caught_up() && stored_events(*database_).size() == 4; }));

  // Rotation while reading: a new file appears beside the first and is followed live.
  write_journal_file(journal_dir_ + "/b.journal", failures(4, 5, t));
  // b's entries carry stamps from the same past start yet are counted live: what makes them live
  // is arriving after the reader has caught up, not their time.
  ASSERT_TRUE(eventually([&] { return stored_events(*database_).size() == 9; })) << stored_events(*database_).size();
  EXPECT_EQ(sink_.live(), 5u);

  // Stopped; more arrives meanwhile; started again over the same store.
  reader.reset();
  write_journal_file(journal_dir_ + "/c.journal", failures(9, 4, t));
  reader = start_reader();
  ASSERT_TRUE(eventually([&] { return reader->caught_up() && stored_events(*database_).size() >= 13; }));
  // The pause lets any late duplicate land before the exact count of 13 is taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto events = stored_events(*database_);
  ASSERT_EQ(events.size(), 13u);
  EXPECT_EQ(distinct_messages(events), 13u) << "an entry was recorded twice";
  // What arrived while it was stopped is history for the new run.
  EXPECT_EQ(sink_.history(), 4u + 4u);
}

TEST_F(JournalReaderTest, ABatchThatCannotBeStoredIsReadAgainWithNothingLostOrDoubled) {
  const auto t = now_us() - 60'000'000LL;
  // With batch_size 3, the 20 entries make seven batches: ports 1000-1002, 1003-1005, 1006-1008,
  // 1009-1011, and so on. Port 1010 is in the fourth, so three whole batches (9 rows) precede it.
  write_journal_file(journal_dir_ + "/a.journal", failures(0, 20, t));
  // The store refuses the batch holding port 1010 (the fourth of seven), while batches after it are being read.
  must(database_->write([](store::Connection& c) {
    // The trailing space in '%port 1010 %' restricts the match to that one port number.
    // RAISE(ABORT) fails the insert, so the whole batch is refused.
    c.execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON events WHEN new.message LIKE '%port 1010 %' "
        "BEGIN SELECT RAISE(ABORT, 'refused for the test'); END;");
  }));
  auto reader = start_reader();
  ASSERT_TRUE(eventually([&] { return log_says("storing failed"); }));
  EXPECT_EQ(stored_events(*database_).size(), 9u) << "the batches before the refused one, and nothing after it";
  EXPECT_FALSE(reader->caught_up());
  // Once the trigger is gone, the refused batch and everything after it must still arrive.
  must(database_->write([](store::Connection& c) { c.execute("DROP TRIGGER refuse"); }));

  ASSERT_TRUE(eventually([&] { return reader->caught_up() && stored_events(*database_).size() >= 20; }));
  const auto events = stored_events(*database_);
  EXPECT_EQ(events.size(), 20u);
  EXPECT_EQ(distinct_messages(events), 20u) << "an entry was recorded twice";
  // Exactly 20, with nothing live: the refused attempt did not also reach the sink, or history
  // would be over 20.
  EXPECT_EQ(sink_.history(), 20u);
  EXPECT_FALSE(reader->failed());
}

TEST_F(JournalReaderTest, EntriesThatArriveWhileTheBacklogIsReadAreLive) {
  const auto t = now_us() - 60'000'000LL;
  write_journal_file(journal_dir_ + "/a.journal", failures(0, 7, t));
  sink_.hold();  // the reader stops inside its first batch's hand-over, with the backlog not yet read
  auto reader = start_reader();
  // One call means the reader is blocked inside committed() holding the first three entries, with
  // the other four of the backlog not yet read.
  ASSERT_TRUE(eventually([&] { return sink_.calls() == 1; }));
  // Entries 7 and 8 are stamped a millisecond ago and written while the reader is held; they must
  // come out live, while all seven that were there before the start remain history.
  write_journal_file(journal_dir_ + "/a.journal", failures(7, 2, now_us() - 1000));
  sink_.release();
  ASSERT_TRUE(eventually([&] { return reader->caught_up() && stored_events(*database_).size() == 9; }));
  EXPECT_EQ(sink_.history(), 7u);
  EXPECT_EQ(sink_.live(), 2u);
}

TEST_F(JournalReaderTest, WithoutHistoryEveryEntryAfterTheStartIsReadAlsoFromANewFile) {
  const auto t = now_us() - 60'000'000LL;
  write_journal_file(journal_dir_ + "/a.journal", failures(0, 3, t));
  // With history_days 0, the three entries already in a.journal are not stored.
  auto reader = start_reader(0);
  ASSERT_TRUE(eventually([&] { return reader->caught_up(); }));
  // A new file, moved in whole (as a rotated file can appear), makes the reader seek again: it must not skip to
  // that file's end.
  write_journal_file(directory_.file("b.journal"), failures(3, 5, now_us() - 1000));
  // Written outside and renamed in, so b.journal appears complete in one step.
  std::filesystem::rename(directory_.file("b.journal"), journal_dir_ + "/b.journal");
  // At least 5, then a pause and an exact 5: a.journal's three older entries must never show up,
  // even later.
  ASSERT_TRUE(eventually([&] { return stored_events(*database_).size() >= 5; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(stored_events(*database_).size(), 5u) << "only what arrived after the start";
  EXPECT_EQ(sink_.live(), 5u);
  EXPECT_EQ(sink_.history(), 0u);
}

TEST_F(JournalReaderTest, ADirectoryThatAppearsAfterTheStartIsReadOnceItDoesWhatItHoldsIsLiveAndStatusSaysSo) {
  std::filesystem::remove(journal_dir_);  // systemd-journal-remote has received nothing yet
  auto reader = start_reader();
  ASSERT_TRUE(eventually([&] { return log_says("not there yet"); }));
  EXPECT_FALSE(reader->failed());
  // Index 0 because this reader is the only source on the status board.
  const auto said = [&] { return status_.snapshot()["sources"][0]; };
  EXPECT_EQ(said()["state"], "missing");
  EXPECT_EQ(said()["journal"], journal_dir_);
  // Nothing has been read yet, so there is no last entry to show.
  EXPECT_TRUE(said()["lastEntry"].is_null());
  std::filesystem::create_directory(journal_dir_);
  write_journal_file(journal_dir_ + "/a.journal", failures(0, 4, now_us() - 1000));
  ASSERT_TRUE(eventually([&] { return stored_events(*database_).size() == 4; }));
  // Entries that are in the directory only after the start are live, even though the file holds
  // them before the reader first opens it.
  EXPECT_EQ(sink_.live(), 4u);
  // And followed from there.
  write_journal_file(journal_dir_ + "/b.journal", failures(4, 2, now_us() - 1000));
  ASSERT_TRUE(eventually([&] { return stored_events(*database_).size() == 6; }));
  EXPECT_FALSE(reader->failed());
  // behindSeconds reaching 0 means the status has caught up with the newest entry.
  ASSERT_TRUE(eventually([&] { return said()["behindSeconds"] == 0; })) << said().dump();
  EXPECT_EQ(said()["state"], "reading");
  EXPECT_EQ(said()["name"], "journal " + journal_dir_);
  // Only the start of lastEntry is checked, that it is text starting with the digits of a year in
  // the 2000s; its exact value depends on when the test ran.
  EXPECT_EQ(said()["lastEntry"].get<std::string>().substr(0, 2), "20") << said().dump();
}

}  // namespace
}  // namespace service::sources::journal
