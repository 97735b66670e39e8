// The built program: options, start-up, request log, stop on SIGTERM, and data kept across a restart.

#include "support/http_expectations.h"
#include "support/temporary_directory.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

// The test's own environment, which the constructor appends after the variables passed in.
extern char** environ;

using namespace service::test_support;

namespace {

// Rereads the whole file on each call, so polling sees whatever the child has written so far.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// The program started with its output in files; stopped with SIGTERM (or killed) at the end.
class ServiceProcess {
 public:
  // A counter shared across instances makes each process's output file name unique within the
  // directory. `err_` is built from `out_`, which works because `out_` is declared first.
  ServiceProcess(const TemporaryDirectory& directory, std::vector<std::string> arguments,
                 std::vector<std::string> environment = {})
      : out_(directory.file("out-" + std::to_string(++count_))), err_(out_ + ".err") {
    // posix_spawn runs argv[0] as a path, not through a PATH search.
    arguments.insert(arguments.begin(), SERVICE_BINARY);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout (1) and stderr (2) go to the two files, truncated and created with mode
    // 0600.
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  // A process whose exit was never seen is killed and reaped, so no child outlives the test.
  ~ServiceProcess() {
    if (pid_ > 0 && !exit_status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // The port from "listening on http://127.0.0.1:PORT", or 0 when the program ended or took too long.
  int wait_for_port() {
    const std::string marker = "listening on http://127.0.0.1:";
    // 600 tries × 50 ms gives up after about 30 seconds. Requiring the newline after the marker
    // keeps a half-written port number from being parsed.
    for (int i = 0; i < 600; ++i) {
      const auto out = read_file(out_);
      if (const auto at = out.find(marker); at != std::string::npos && out.find('\n', at) != std::string::npos) {
        return std::stoi(out.substr(at + marker.size()));
      }
      if (exited()) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
  }

  bool exited() {
    if (exit_status_) return true;
    int status = 0;
    // WNOHANG returns 0 while the child runs. A death by signal maps to 128 + the signal, so
    // SIGTERM (15) gives 143. The status is kept because a reaped child cannot be waited for
    // again.
    if (waitpid(pid_, &status, WNOHANG) == pid_)
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exit_status_.has_value();
  }

  int wait_for_exit() {
    // 200 × 50 ms waits about 10 seconds, returning −1 if the child is still running.
    for (int i = 0; i < 200 && !exited(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return exit_status_.value_or(-1);
  }

  // 0 here means the program handled SIGTERM and exited normally, whereas being killed by it would
  // read 143.
  int stop() {
    kill(pid_, SIGTERM);
    return wait_for_exit();
  }

  std::string out() const { return read_file(out_); }
  std::string err() const { return read_file(err_); }

 private:
  static inline int count_ = 0;
  std::string out_, err_;
  pid_t pid_ = -1;
  std::optional<int> exit_status_;
};

}  // namespace

TEST(ServiceBinary, HelpDescribesEveryOption) {
  TemporaryDirectory directory;
  ServiceProcess help(directory, {"--help"});
  EXPECT_EQ(help.wait_for_exit(), 0);
  // Each command-line option must appear in the help text.
  for (const char* option : {"--db", "--port", "--seed-demo", "--live", "--allow-origin", "--help"}) {
    EXPECT_NE(help.out().find(option), std::string::npos) << option;
  }
  for (const char* setting :
       {"detection.loginAfterFailures.percentOfThreshold", "detection.userEnumeration.distinctUsers",
        "detection.distributed.distinctAddresses, .windowSeconds", "detection.newCountry.historyDays"}) {
    EXPECT_NE(help.out().find(setting), std::string::npos) << setting;
  }
}

TEST(ServiceBinary, BadOptionsEndWithAMessageAndStatusTwo) {
  TemporaryDirectory directory;
  // Covers a non-numeric port, a missing value, an unknown option and a wildcard origin. Each must
  // exit with 2, name the offending option on stderr and never start listening.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--port", "http"}, {"--live"}, {"--frobnicate"}, {"--allow-origin", "*"}}) {
    ServiceProcess bad(directory, arguments);
    EXPECT_EQ(bad.wait_for_exit(), 2) << arguments[0];
    EXPECT_NE(bad.err().find(arguments[0]), std::string::npos) << bad.err();
    EXPECT_EQ(bad.out().find("listening"), std::string::npos);
  }
}

TEST(ServiceBinary, KeepsContactsAndEventsAcrossARestartAndSeedsOnlyOnce) {
  TemporaryDirectory directory;
  const auto data_home = directory.file("data");
  // Without --db, the database is placed under XDG_DATA_HOME, which here points inside the
  // temporary directory.
  const std::vector<std::string> xdg{"XDG_DATA_HOME=" + data_home};
  const std::vector<std::string> arguments{"--port", "0", "--seed-demo"};
  std::int64_t events = 0;
  {
    ServiceProcess first(directory, arguments, xdg);
    const int port = first.wait_for_port();
    ASSERT_GT(port, 0) << first.err();
    httplib::Client client("127.0.0.1", port);
    const auto stored = client.Post(
        "/api/configuration", contacts_body("kept@example.com", "+15550001111", "1:KEEP", "5"), "application/json");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, 200);
    events = json_of(client.Get("/api/events"))["totalCount"];
    EXPECT_EQ(events, 5000);
    EXPECT_EQ(first.stop(), 0);
    // The request log on stderr carries the method, path and status, but none of the posted
    // contact values.
    EXPECT_NE(first.err().find("POST /api/configuration 200"), std::string::npos) << first.err();
    EXPECT_EQ(first.err().find("kept@example.com"), std::string::npos);
    EXPECT_EQ(first.err().find("1:KEEP"), std::string::npos);
  }
  const auto database = data_home + "/quellwatch-standin/standin.db";
  struct stat file {};
  ASSERT_EQ(stat(database.c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600u);  // it holds the contacts
  ASSERT_EQ(stat((data_home + "/quellwatch-standin").c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 0777, 0700u);

  // The second start passes --seed-demo again. An unchanged event count shows seeding did not
  // repeat on a store that already had data.
  ServiceProcess second(directory, {"--port", "0", "--seed-demo", "--db", database});
  const int port = second.wait_for_port();
  ASSERT_GT(port, 0) << second.err();
  httplib::Client client("127.0.0.1", port);
  const auto record = json_of(client.Get("/api/configuration"));
  EXPECT_EQ(record["Email"], "kept@example.com");
  EXPECT_EQ(record["PhoneNumber"], "+15550001111");
  EXPECT_EQ(record["TelegramBotToken"], "1:KEEP");
  EXPECT_EQ(json_of(client.Get("/api/events"))["totalCount"], events);
  EXPECT_EQ(second.stop(), 0);
}

TEST(ServiceBinary, LiveTrafficArrivesWhileRunning) {
  TemporaryDirectory directory;
  ServiceProcess live(directory, {"--port", "0", "--db", directory.file("live.db"), "--live", "20"});
  const int port = live.wait_for_port();
  ASSERT_GT(port, 0) << live.err();
  httplib::Client client("127.0.0.1", port);
  std::int64_t total = 0;
  // Polls for up to 100 × 50 ms, about 5 seconds, until the live generator has written at least 5
  // events.
  for (int i = 0; i < 100 && total < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    total = json_of(client.Get("/api/events"))["totalCount"];
  }
  EXPECT_GE(total, 5);
  EXPECT_EQ(live.stop(), 0);
}

TEST(ServiceBinary, APortInUseIsReportedAndEndsTheProgram) {
  TemporaryDirectory directory;
  ServiceProcess holder(directory, {"--port", "0", "--db", directory.file("a.db")});
  const int port = holder.wait_for_port();
  ASSERT_GT(port, 0);
  ServiceProcess second(directory, {"--port", std::to_string(port), "--db", directory.file("b.db")});
  // The second process cannot bind the held port and must exit with status 1, naming the port.
  EXPECT_EQ(second.wait_for_exit(), 1);
  EXPECT_NE(second.err().find(std::to_string(port)), std::string::npos) << second.err();
  EXPECT_EQ(holder.stop(), 0);
}

// The first start through a symbolic link to a file that does not exist yet: the database and the side files
// SQLite makes beside the file the link leads to are the owner's alone, whatever umask the program inherits.
TEST(ServiceBinary, AFirstStartThroughADanglingLinkKeepsEveryFilePrivate) {
  TemporaryDirectory directory;
  const auto target = directory.file("real.db");
  const auto link = directory.file("link.db");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  // The umask is set only around the spawn, so the child inherits 022, under which a plain create
  // would give 0644. It is restored right after so the rest of the test is unaffected.
  const auto inherited = umask(022);
  ServiceProcess service(directory, {"--port", "0", "--db", link});
  umask(inherited);
  const int port = service.wait_for_port();
  ASSERT_GT(port, 0) << service.err();
  httplib::Client client("127.0.0.1", port);
  ASSERT_EQ(
      client.Put("/api/configuration", contacts_body("a@example.com", "", "1:SECRET", "5"), "application/json")->status,
      200);
  // After the PUT, the database and its -wal and -shm side files sit beside the link's target, not
  // the link, and each must be 0600.
  for (const auto& file : {target, target + "-wal", target + "-shm"}) {
    struct stat status {};
    ASSERT_EQ(stat(file.c_str(), &status), 0) << file;
    EXPECT_EQ(status.st_mode & 0777, 0600u) << file;
  }
  EXPECT_EQ(service.stop(), 0);
}
