// One try, one count: sequences of sshd lines, as sshd writes them for one or more connections, and how many tries
// they add.

#include "sources/journal/sshd_attempts.h"

#include <gtest/gtest.h>

#include <vector>

namespace service::sources::journal {
namespace {

struct Line {
  const char* pid;
  const char* message;
};

int tries(const std::vector<Line>& lines, const char* host = "web-01") {
  SshdAttempts attempts;
  int counted = 0;
  for (const auto& line : lines) {
    const auto record = parse_auth_line(AuthProgram::sshd, line.message);
    if (record && record->type == "Failed Login" && attempts.counts(host, line.pid, *record)) ++counted;
  }
  return counted;
}

TEST(SshdAttempts, CountsEachTryOnceHoweverManyLinesNameIt) {
  struct Case {
    const char* what;
    std::vector<Line> lines;
    int expected;
  };
  const Case cases[] = {
      {"an unknown user, one password",
       {{"50", "Invalid user ghost from 127.0.0.1 port 59982"},
        {"50", "Failed password for invalid user ghost from 127.0.0.1 port 59982 ssh2"}},
       1},
      {"an unknown user, three passwords on one connection",
       {{"50", "Invalid user ghost from 127.0.0.1 port 59982"},
        {"50", "Failed password for invalid user ghost from 127.0.0.1 port 59982 ssh2"},
        {"50", "Failed password for invalid user ghost from 127.0.0.1 port 59982 ssh2"},
        {"50", "Failed password for invalid user ghost from 127.0.0.1 port 59982 ssh2"}},
       3},
      {"the client's method query first",
       {{"50", "Invalid user ghost from 203.0.113.9 port 4000"},
        {"50", "Failed none for invalid user ghost from 203.0.113.9 port 4000 ssh2"},
        {"50", "Failed password for invalid user ghost from 203.0.113.9 port 4000 ssh2"}},
       1},
      {"an unknown user who leaves without trying", {{"50", "Invalid user ghost from 203.0.113.9 port 4000"}}, 1},
      {"three connections of one guess each, interleaved",
       {{"61", "Invalid user ghost from 203.0.113.9 port 4001"},
        {"62", "Invalid user ghost from 203.0.113.9 port 4002"},
        {"61", "Failed password for invalid user ghost from 203.0.113.9 port 4001 ssh2"},
        {"63", "Invalid user ghost from 203.0.113.9 port 4003"},
        {"63", "Failed password for invalid user ghost from 203.0.113.9 port 4003 ssh2"},
        {"62", "Failed password for invalid user ghost from 203.0.113.9 port 4002 ssh2"}},
       3},
      {"a known user's tries, then the end of tries",
       {{"70", "Failed password for root from 203.0.113.7 port 50122 ssh2"},
        {"70", "Failed password for root from 203.0.113.7 port 50122 ssh2"},
        {"70", "error: maximum authentication attempts exceeded for root from 203.0.113.7 port 50122 ssh2 [preauth]"}},
       2},
      {"another process's announcement does not take a try away",
       {{"80", "Invalid user ghost from 203.0.113.9 port 4000"},
        {"81", "Failed password for invalid user ghost from 203.0.113.9 port 4001 ssh2"}},
       2},
      {"an announcement for another user or address does not either",
       {{"90", "Invalid user ghost from 203.0.113.9 port 4000"},
        {"90", "Failed password for invalid user spook from 203.0.113.9 port 4000 ssh2"},
        {"91", "Invalid user ghost from 203.0.113.9 port 4000"},
        {"91", "Failed password for invalid user ghost from 198.51.100.1 port 4000 ssh2"}},
       4},
      {"no process id: nothing is paired",
       {{"", "Invalid user ghost from 203.0.113.9 port 4000"},
        {"", "Failed password for invalid user ghost from 203.0.113.9 port 4000 ssh2"}},
       2},
  };
  for (const auto& c : cases) EXPECT_EQ(tries(c.lines), c.expected) << c.what;
}

TEST(SshdAttempts, TheSameProcessIdOnTwoHostsIsTwoConnections) {
  SshdAttempts attempts;
  const auto invalid = *parse_auth_line(AuthProgram::sshd, "Invalid user ghost from 203.0.113.9 port 4000");
  const auto failed =
      *parse_auth_line(AuthProgram::sshd, "Failed password for invalid user ghost from 203.0.113.9 port 4000 ssh2");
  EXPECT_TRUE(attempts.counts("web-01", "50", invalid));
  EXPECT_TRUE(attempts.counts("db-02", "50", failed));
  EXPECT_FALSE(attempts.counts("web-01", "50", failed));
}

}  // namespace
}  // namespace service::sources::journal
