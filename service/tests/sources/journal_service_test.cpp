// The real program reading real journals: the lines of the real sudo, su and sshd as a private machine's journald
// writes them (the user's own journal file among them), look-alikes beside them, and other hosts' entries whose
// time is far from when they arrived.

#include "support/child_process.h"
#include "support/eventually.h"
#include "support/journal_fixture.h"
#include "support/private_machine.h"
#include "support/temporary_directory.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

using namespace service::test_support;

namespace {

struct StoredEvent {
  std::string type, severity, source, username, ip_address, message;
};

// Rows of the service's database, read the way any other reader would (WAL: never blocks the writer).
std::vector<std::vector<std::string>> rows(const std::string& database, const char* sql) {
  // As with counted, any failure to open, prepare or step yields an empty result rather than an
  // error; the handle is closed in every case.
  std::vector<std::vector<std::string>> found;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
          const auto* text = sqlite3_column_text(statement, i);
          // sqlite3_column_text gives a null pointer for SQL NULL; such a column becomes an empty
          // string.
          row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
        found.push_back(std::move(row));
      }
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return found;
}

// row[0] to row[5] follow the column order of the SELECT, which matches StoredEvent's field order.
std::vector<StoredEvent> events(const std::string& database) {
  std::vector<StoredEvent> found;
  for (auto& row :
       rows(database, "SELECT type, severity, source, username, ip_address, message FROM events ORDER BY id")) {
    found.push_back({row[0], row[1], row[2], row[3], row[4], row[5]});
  }
  return found;
}

std::vector<std::string> anomalies(const std::string& database) {
  std::vector<std::string> found;
  for (auto& row : rows(database, "SELECT description FROM anomalies ORDER BY id")) found.push_back(row[0]);
  return found;
}

// Writes settings.json in the given directory, replacing any earlier one, with mode 0600; it
// returns the path for --settings.
std::string write_settings(const TemporaryDirectory& directory, const std::string& json) {
  const auto path = directory.file("settings.json");
  std::ofstream(path) << json;
  chmod(path.c_str(), 0600);
  return path;
}

// Whether journald could tell which program sent the entry holding text: it reads _EXE and _COMM from /proc as the
// entry arrives, so a program that has ended by then (sudo refusing a command ends at once) leaves them out, and
// nothing can show such an entry is the program's.
bool journald_named_the_program(const std::string& journal_directory, const std::string& text) {
  // The directory goes into a shell command between single quotes; with --output=json, journalctl
  // prints one JSON object per line.
  const std::string command = "journalctl --directory='" + journal_directory + "' --output=json --no-pager";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  bool named = false;
  // A line longer than the buffer comes in pieces across fgets calls; parse with exceptions turned
  // off then gives a non-object, and the piece is skipped.
  char line[65536];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    const auto entry = nlohmann::json::parse(line, nullptr, false);
    // Each matching entry overwrites named, so the last entry that contains text decides the
    // result.
    if (entry.is_object() && entry.value("MESSAGE", "").find(text) != std::string::npos) named = entry.contains("_EXE");
  }
  pclose(pipe);
  return named;
}

bool says(const ChildProcess& service, const std::string& text) {
  return service.err().find(text) != std::string::npos;
}

// The service inside the private machine, reading this machine's own journal: every failed login counted, the
// threshold and cool-down given.
class ServiceOnPrivateMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipped with the reason unavailable() gives; machine_ stays null, and no test body runs.
    if (const auto why = PrivateMachine::unavailable()) GTEST_SKIP() << *why;
    machine_ = std::make_unique<PrivateMachine>();
  }

  void start_service(int max_failed_logins) {
    // Reads only this machine's own journal, from the start on (historyDays 0). File watching and
    // learning are off, the cool-down is 0, and the threshold is max_failed_logins.
    const auto settings = write_settings(machine_->directory(),
                                         R"({"journal": {"local": true, "historyDays": 0}, "files": {"enabled": false},
            "detection": {"learning": false, "cooldownSeconds": 0,
                          "pinned": {"maxFailedLogins": )" +
                                             std::to_string(max_failed_logins) + "}}}");
    service_ = machine_->start({SERVICE_BINARY, "--settings", settings, "--db", database(), "--port", "0"},
                               machine_->directory().file("service.out"));
    // Waits for "caught up" on stderr or for an exit; after an exit, the next assertion prints its
    // stderr.
    ASSERT_TRUE(eventually([&] { return says(*service_, "caught up") || service_->exited(); }));
    ASSERT_FALSE(service_->exited()) << service_->err();
  }

  std::string database() const { return machine_->directory().file("service.db"); }

  std::unique_ptr<PrivateMachine> machine_;
  std::unique_ptr<ChildProcess> service_;
};

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

TEST_F(ServiceOnPrivateMachine, AUsersSudoAndSuAreReadFromTheirOwnJournalFileAndLookAlikesAreNot) {
  const auto sudoers = machine_->directory().file("etc/sudoers.d/qwtest");
  // qwtest may run only /usr/bin/id as root, without a password; the whoami below is therefore
  // refused.
  std::ofstream(sudoers) << "Defaults:qwtest !authenticate\nqwtest ALL=(root) NOPASSWD: /usr/bin/id\n";
  chmod(sudoers.c_str(), 0440);
  start_service(100);

  EXPECT_EQ(machine_->run_as_user({"/usr/bin/sudo", "-n", "/usr/bin/id"}).status, 0);
  EXPECT_NE(machine_->run_as_user({"/usr/bin/sudo", "-n", "/usr/bin/whoami"}).status, 0);
  // Three su attempts, each answering the Password: prompt with a wrong password on a terminal;
  // each must exit with 1.
  for (int i = 0; i < 3; ++i) {
    const auto su =
        machine_->run_as_user_on_terminal({"/usr/bin/su", "root", "-c", "true"}, "Password:", {"not-the-password"});
    EXPECT_EQ(su.status, 1) << su.output;
  }
  // Look-alikes: the identifier, a program of the user's named sshd or sudo, and root running such a copy.
  const std::string forged = "Failed password for root from 198.51.100.23 port 22 ssh2";
  // logger tagged sshd, then copies of logger named sshd and sudo in the user's home, run by the
  // user and by root; none of these may be recorded.
  machine_->run_as_user({"/usr/bin/logger", "-t", "sshd", "-p", "auth.info", forged});
  machine_->run_as_user({"/usr/bin/cp", "/usr/bin/logger", "/home/qwtest/sshd"});
  machine_->run_as_user({"/usr/bin/cp", "/usr/bin/logger", "/home/qwtest/sudo"});
  machine_->run_as_user({"/home/qwtest/sshd", "-t", "sshd", "-p", "auth.info", forged});
  machine_->run({"/home/qwtest/sshd", "-t", "sshd", "-p", "auth.info", forged});
  machine_->run_as_user({"/home/qwtest/sudo", "-t", "sudo", "-p", "authpriv.notice",
                         "root : TTY=pts/0 ; PWD=/ ; USER=root ; COMMAND=/bin/sh"});
  // The last line: once it is read, everything before it in any file is.
  EXPECT_EQ(machine_->run_as_user({"/usr/bin/sudo", "-n", "/usr/bin/id"}).status, 0);

  const auto summary = [&] {
    std::vector<std::string> lines;
    for (const auto& event : events(database())) {
      lines.push_back(event.type + " " + event.severity + " " + event.source + " " + event.username);
    }
    return lines;
  };
  // In order: the allowed id, the refused whoami (critical), three su failures, and the final
  // allowed id. The look-alikes must leave no rows.
  std::vector<std::string> expected = {
      "Privilege Escalation warning sudo qwtest", "Privilege Escalation critical sudo qwtest",
      "Failed Login warning su qwtest",           "Failed Login warning su qwtest",
      "Failed Login warning su qwtest",           "Privilege Escalation warning sudo qwtest",
  };
  // When the refused sudo's entry lacks _EXE, the service does not take it as sudo's, so its
  // critical row is dropped from the expectation.
  if (!journald_named_the_program(machine_->journal_directory(), "command not allowed")) {
    std::cout << "note: journald recorded the refused sudo without _EXE (sudo had ended); it is not trusted\n";
    expected.erase(expected.begin() + 1);
  }
  // At least as many rows as expected within 60 seconds; on failure, the service's stderr and
  // journald's log are printed.
  ASSERT_TRUE(eventually([&] { return summary().size() >= expected.size(); }, std::chrono::seconds(60)))
      << joined(summary()) << service_->err() << machine_->journald_log();
  // The pause lets extra rows land before the exact comparison.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(summary(), expected) << joined(summary());
  // They came from the user's own file, which journald keeps beside the system's.
  bool user_file = false;
  // Looks through every file under the journal directory for one whose name starts with "user-"
  // followed by the user's uid.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(machine_->journal_directory())) {
    user_file =
        user_file || entry.path().filename().string().starts_with("user-" + std::to_string(PrivateMachine::kUid));
  }
  EXPECT_TRUE(user_file);
}

TEST_F(ServiceOnPrivateMachine, ThreeGuessesForAnUnknownUserAreThreeFailedLogins) {
  start_service(3);
  machine_->start_sshd();
  // Two guesses on one connection, one on another: sshd announces the unknown user on each, then reports each try.
  EXPECT_NE(machine_->ssh_with_password("ghost", "guess-one", 2).status, 0);
  EXPECT_NE(machine_->ssh_with_password("ghost", "guess-two", 1).status, 0);

  ASSERT_TRUE(eventually([&] { return events(database()).size() >= 5; })) << service_->err();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto found = events(database());
  EXPECT_EQ(found.size(), 5u) << "every line stays recorded: two announcements and three failures";
  const auto raised = anomalies(database());
  // No cool-down: every count at or over the threshold would raise one more.
  ASSERT_EQ(raised.size(), 1u) << joined(raised);
  EXPECT_NE(raised[0].find("3 failed logins on "), std::string::npos) << raised[0];
  EXPECT_NE(raised[0].find("for address 127.0.0.1"), std::string::npos) << raised[0];
}

std::size_t anomalies_of(const std::string& database, const std::string& type) {
  return rows(database, ("SELECT id FROM anomalies WHERE type = '" + type + "'").c_str()).size();
}

// With a threshold of 1 and no cool-down every failed login that counts raises one anomaly: their number is the
// number of tries the service counted.
TEST_F(ServiceOnPrivateMachine, EachKindOfFailureOfTheRealSshdCountsOnceAndKeysTriedInTurnNotAtAll) {
  start_service(1);
  const auto good = machine_->make_key("good");
  const auto other = machine_->make_key("other");
  const auto spare = machine_->make_key("spare");
  const auto root_key = machine_->make_key("root-key");
  std::filesystem::copy_file(good + ".pub", machine_->directory().file("qwtest.keys"));
  std::filesystem::copy_file(root_key + ".pub", machine_->directory().file("root.keys"));
  // Keys come from <user>.keys in the test directory: qwtest accepts only good, root only
  // root_key, and PermitRootLogin=no refuses root even with that key.
  machine_->start_sshd({"PermitRootLogin=no", "KbdInteractiveAuthentication=yes", "StrictModes=no",
                        "AuthorizedKeysFile=" + machine_->directory().file("%u.keys")});
  // With a threshold of 1, each counted failure adds one "Repeated Failed Logins" anomaly, so this
  // count is the number of failures the service counted.
  const auto counted = [&] { return anomalies_of(database(), "Repeated Failed Logins"); };
  // Waits until the count reaches expected, then checks it is exactly that after 500 ms, so
  // overcounting fails too; the events read so far are printed on failure.
  const auto settles_at = [&](std::size_t expected, const char* what) {
    const auto seen = [&] {
      std::string text;
      for (const auto& event : events(database())) text += event.type + ": " + event.message + "\n";
      return text;
    };
    EXPECT_TRUE(eventually([&] { return counted() >= expected; })) << what << "\n" << seen();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(counted(), expected) << what << "\n" << seen();
  };

  // An agent's keys in turn: two refused, the third logs in.
  EXPECT_EQ(machine_->ssh_with_keys(PrivateMachine::kUser, {other, spare, good}).status, 0);
  // Waits for the sshd Login row, so the zero checked below is read after the service has seen the
  // whole connection.
  ASSERT_TRUE(eventually([&] {
    return !rows(database(), "SELECT id FROM events WHERE type = 'Login' AND source = 'sshd'").empty();
  })) << service_->err();
  settles_at(0, "keys tried in turn");
  EXPECT_EQ(anomalies_of(database(), "Login After Failures"), 0u);

  // PAM's keyboard-interactive: a try in each of two connections, then four on one (sshd's own line from the 4th).
  EXPECT_NE(machine_->ssh_with_password(PrivateMachine::kUser, "wrong", 1, "keyboard-interactive").status, 0);
  EXPECT_NE(machine_->ssh_with_password(PrivateMachine::kUser, "wrong", 1, "keyboard-interactive").status, 0);
  settles_at(2, "keyboard-interactive, one try per connection");
  EXPECT_NE(machine_->ssh_with_password(PrivateMachine::kUser, "wrong", 4, "keyboard-interactive").status, 0);
  settles_at(6, "keyboard-interactive, four tries on one connection");

  // Root's key where root may not log in: sshd refuses it and leaves only that line and the connection's end.
  EXPECT_NE(machine_->ssh_with_keys("root", {root_key}).status, 0);
  settles_at(7, "root refused");

  // An existing user whose keys are all refused: the connection's end is the only trace.
  EXPECT_NE(machine_->ssh_with_keys(PrivateMachine::kUser, {other, spare}).status, 0);
  settles_at(8, "key-only failure");
}

TEST_F(ServiceOnPrivateMachine, ManyUserNamesThenALoginFromTheSameAddressAreSeen) {
  // Threshold 5: five unknown user names from one address give one "User Enumeration"; a correct
  // login from that address then gives "Login After Failures".
  start_service(5);
  const auto set = machine_->run({"/bin/sh", "-c", "echo 'qwtest:right-one' | /usr/sbin/chpasswd"});
  ASSERT_EQ(set.status, 0) << set.output;
  machine_->start_sshd();
  for (const char* name : {"admin", "oracle", "guest", "test", "ubuntu"}) {
    EXPECT_NE(machine_->ssh_with_password(name, "guess", 1).status, 0);
  }
  ASSERT_TRUE(eventually([&] { return anomalies_of(database(), "User Enumeration") == 1; }))
      << joined(anomalies(database()));
  machine_->ssh_with_password(PrivateMachine::kUser, "right-one", 1);
  ASSERT_TRUE(eventually([&] { return anomalies_of(database(), "Login After Failures") == 1; }))
      << joined(anomalies(database())) << service_->err();
  const auto description =
      rows(database(), "SELECT description FROM anomalies WHERE type = 'Login After Failures'")[0][0];
  EXPECT_NE(description.find("Login for user qwtest on "), std::string::npos) << description;
  EXPECT_NE(description.find("failed logins from address 127.0.0.1"), std::string::npos) << description;
}

TEST(ServiceOverOtherHostsJournals, AnEntryStampedFarFromItsArrivalHidesNoFailuresAndKeepsItsOwnTime) {
  TemporaryDirectory directory;
  const auto remote = directory.file("remote");
  std::filesystem::create_directory(remote);
  const auto database = directory.file("service.db");
  const auto settings =
      write_settings(directory, R"({"journal": {"local": false, "historyDays": 0, "directories": [")" + remote +
                                    R"("]}, "files": {"enabled": false},
                                                      "detection": {"learning": false}})");
  ChildProcess service({SERVICE_BINARY, "--settings", settings, "--db", database, "--port", "0"},
                       directory.file("service.out"));
  ASSERT_TRUE(eventually([&] { return says(service, "caught up") || service.exited(); })) << service.err();

  // One failure for each of two addresses gets one of these stamps, far from when it arrives; the
  // rest are stamped from now.
  constexpr std::int64_t kYear2100Us = 4'102'444'800'000'000;
  constexpr std::int64_t kYear1990Us = 631'152'000'000'000;
  const auto now = now_us();
  std::vector<JournalFields> entries;
  const auto failure = [&](const std::string& user, const std::string& address, int port, std::int64_t at_us) {
    entries.push_back(sshd_entry(
        "web-01", "Failed password for " + user + " from " + address + " port " + std::to_string(port) + " ssh2",
        at_us));
  };
  failure("root", "203.0.113.66", 1, kYear2100Us);
  failure("admin", "203.0.113.77", 1, kYear1990Us);
  // Twenty failures at current times for each of three addresses: 60 here plus the 2 oddly stamped
  // ones, 62 entries in all.
  for (int i = 0; i < 20; ++i) {
    failure("root", "203.0.113.66", 100 + i, now + i * 1000);
    failure("admin", "203.0.113.77", 100 + i, now + i * 1000);
    failure("oracle", "203.0.113.88", 100 + i, now + i * 1000);  // the control: nothing stamped oddly before it
  }
  write_journal_file(remote + "/web-01.journal", entries);

  // Every entry is stored, the oddly stamped two included.
  ASSERT_TRUE(eventually([&] { return events(database).size() == entries.size(); })) << service.err();
  // Each address must be named in an anomaly: the odd stamps before them do not keep the current
  // failures from being counted.
  ASSERT_TRUE(eventually([&] { return anomalies(database).size() >= 3; })) << joined(anomalies(database));
  const auto raised = joined(anomalies(database));
  for (const char* address : {"address 203.0.113.66", "address 203.0.113.77", "address 203.0.113.88"}) {
    EXPECT_NE(raised.find(address), std::string::npos) << address << " in:\n" << raised;
  }
  // Shown as written.
  const auto times =
      rows(database, "SELECT timestamp FROM events WHERE message LIKE '% port 1 ssh2' ORDER BY timestamp");
  ASSERT_EQ(times.size(), 2u);
  EXPECT_EQ(times[0][0].substr(0, 4), "1990");
  EXPECT_EQ(times[1][0].substr(0, 4), "2100");
  service.signal(SIGTERM);
  EXPECT_EQ(service.wait_for_exit(), 0);
}

TEST(ServiceOverOtherHostsJournals, StatusSaysForEachJournalWhetherItIsReadAndHowFarItHasCome) {
  TemporaryDirectory directory;
  const auto present = directory.file("present");
  const auto later = directory.file("later");  // systemd-journal-remote has received nothing yet
  std::filesystem::create_directory(present);
  const auto an_hour_ago = now_us() - 3'600'000'000LL;
  write_journal_file(present + "/web-01.journal",
                     {sshd_entry("web-01", "Failed password for root from 203.0.113.5 port 1 ssh2", an_hour_ago)});
  // Two directories: present holds an hour-old entry, which historyDays 1 covers, while later does
  // not exist at all.
  const auto settings =
      write_settings(directory, R"({"journal": {"local": false, "historyDays": 1, "directories": [")" + present +
                                    R"(", ")" + later + R"("]}, "files": {"enabled": false}})");
  ChildProcess service({SERVICE_BINARY, "--settings", settings, "--db", directory.file("service.db"), "--port", "0"},
                       directory.file("service.out"));
  const auto listening = service.first_line();
  ASSERT_TRUE(listening) << service.err();
  ASSERT_TRUE(eventually([&] { return says(service, "caught up") && says(service, "not there yet"); }))
      << service.err();

  // The port is taken as the text after the last ':' of the service's first output line.
  httplib::Client client("127.0.0.1", std::stoi(listening->substr(listening->rfind(':') + 1)));
  nlohmann::json found;
  std::string answered;
  // Retries until /api/status answers 200 and present's source reports behindSeconds 0. Sources
  // are keyed by their name, "journal <directory>"; answered keeps the last status and body, or
  // the error, for the failure message.
  ASSERT_TRUE(eventually([&] {
    const auto answer = client.Get("/api/status");
    answered = answer ? std::to_string(answer->status) + " " + answer->body : httplib::to_string(answer.error());
    if (!answer || answer->status != 200) return false;
    found = nlohmann::json::object();
    const auto body = nlohmann::json::parse(answer->body);
    for (const auto& source : body["sources"]) {
      found[source["name"].get<std::string>()] = source;
    }
    return found.contains("journal " + present) && found["journal " + present]["behindSeconds"] == 0;
  })) << answered;
  const auto& read = found["journal " + present];
  EXPECT_EQ(read["state"], "reading");
  EXPECT_EQ(read["journal"], present);
  // lastEntry must equal the timestamp text of the only stored event.
  EXPECT_EQ(read["lastEntry"], rows(directory.file("service.db"), "SELECT timestamp FROM events")[0][0]);
  const auto& waiting = found["journal " + later];
  EXPECT_EQ(waiting["state"], "missing");
  EXPECT_TRUE(waiting["lastEntry"].is_null());
  service.signal(SIGTERM);
  EXPECT_EQ(service.wait_for_exit(), 0);
}

}  // namespace
