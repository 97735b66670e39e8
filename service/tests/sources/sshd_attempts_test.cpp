// One try, one count: sequences of sshd lines, as sshd writes them for one or more connections, and how many tries
// they add.

#include "sources/journal/sshd_attempts.h"

#include <gtest/gtest.h>

#include <vector>

namespace service::sources::journal {
namespace {

// One journal line as `tries` feeds it: the sshd process id that pairs lines of one connection,
// the message text, and a time in seconds.
struct Line {
  const char* pid;
  const char* message;
  // Seconds, turned into milliseconds before `counts` sees them; left at 0, every line of a case
  // falls at the same instant.
  std::int64_t at_s = 0;
};

// Lines of one or more connections and the tries they add up to.
struct Sequence {
  // Printed beside a failed expectation so the failing case can be named.
  const char* what;
  std::vector<Line> lines;
  // How many failed logins the lines should add up to in one fresh `SshdAttempts`.
  int expected;
};

// Runs lines through a new `SshdAttempts`, so no case sees another's state, and counts a line only
// when its record is a "Failed Login" and `counts` accepts it. An accepted login therefore never
// adds, even when counted. Every line must parse: one that does not fails the test and is skipped.
int tries(const std::vector<Line>& lines, const char* host = "web-01") {
  SshdAttempts attempts;
  int counted = 0;
  for (const auto& line : lines) {
    const auto record = parse_auth_line(AuthProgram::sshd, line.message);
    EXPECT_TRUE(record) << line.message;
    if (!record) continue;
    // The host is part of every key, and `at_s * 1000` gives the time in milliseconds, so 3600 s
    // becomes 3,600,000 ms.
    const bool counts = attempts.counts(host, line.pid, *record, line.at_s * 1000);
    if (record->type == "Failed Login" && counts) ++counted;
  }
  return counted;
}

TEST(SshdAttempts, CountsEachTryOnceHoweverManyLinesNameIt) {
  // The expectations encode the pairing rules. An "Invalid user" announcement alone is one try, so
  // it parses as a failed login. The next failure of the same process, user and address takes that
  // try over instead of adding one, which makes 1 for announcement plus password. Two more
  // passwords make 3. A "Failed none" method query adds nothing. The "maximum authentication
  // attempts" line adds nothing. A different process, user or address, an empty process id, or an
  // hour's gap breaks the pairing and each line counts.
  const Sequence cases[] = {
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
      {"a process id used again long after: a new connection",
       {{"95", "Invalid user ghost from 203.0.113.9 port 4000", 0},
        {"95", "Failed password for invalid user ghost from 203.0.113.9 port 4000 ssh2", 3600}},
       2},
  };
  // Each case starts from a fresh counter inside `tries`, and its label marks which one went
  // wrong.
  for (const auto& c : cases) EXPECT_EQ(tries(c.lines), c.expected) << c.what;
}

// Keyboard-interactive through PAM: PAM's verdict names each try; sshd's own line for it comes from the fourth on.
TEST(SshdAttempts, KeyboardInteractiveTriesCountOnceEachFromTheFirst) {
  // PAM's verdict, one per keyboard-interactive try.
  const char* pam = "error: PAM: Authentication failure for alice from 198.51.100.7";
  // sshd's own failure line for the same try; it must pair with a verdict, not add to it.
  const char* failed = "Failed keyboard-interactive/pam for alice from 198.51.100.7 port 4711 ssh2";
  // The end of a connection that never logged in. After counted tries it adds nothing, so each
  // connection of pam plus closed makes 1.
  const char* closed = "Connection closed by authenticating user alice 198.51.100.7 port 4711 [preauth]";
  // In the six-try case, six verdicts and three failure lines make 6, so each failure line pairs
  // with a verdict before it. For the unknown user, the announcement, PAM's "not known" verdict
  // and the failure line all fold into 1. A verdict followed by a password failure stays 2,
  // because only the keyboard-interactive failure pairs with a verdict.
  const Sequence cases[] = {
      {"one try in each of three connections",
       {{"10", pam}, {"10", closed}, {"11", pam}, {"11", closed}, {"12", pam}, {"12", closed}},
       3},
      {"six tries on one connection, to the end of tries",
       {{"20", pam},
        {"20", pam},
        {"20", pam},
        {"20", pam},
        {"20", failed},
        {"20", pam},
        {"20", failed},
        {"20", pam},
        {"20", failed},
        {"20", "error: maximum authentication attempts exceeded for alice from 198.51.100.7 port 4711 ssh2 [preauth]"}},
       6},
      {"an unknown user: announced, refused by PAM, reported",
       {{"30", "Invalid user ghost from 198.51.100.7 port 4711"},
        {"30",
         "error: PAM: User not known to the underlying authentication module for illegal user ghost from "
         "198.51.100.7"},
        {"30", "Failed keyboard-interactive/pam for invalid user ghost from 198.51.100.7 port 4711 ssh2"}},
       1},
      {"PAM's verdict does not pair with a password try",
       {{"40", pam}, {"40", "Failed password for alice from 198.51.100.7 port 4711 ssh2"}},
       2},
  };
  // Same loop as above, over the keyboard-interactive cases.
  for (const auto& c : cases) EXPECT_EQ(tries(c.lines), c.expected) << c.what;
}

// Refused before any secret was wrong: root where root may not log in, an account outside AllowUsers.
TEST(SshdAttempts, RefusedAccountsCountOncePerTry) {
  // The refusal and the password failure that follows on the same process are one try, not two.
  EXPECT_EQ(tries({{"50", "ROOT LOGIN REFUSED FROM 198.51.100.7 port 4711 [preauth]"},
                   {"50", "Failed password for root from 198.51.100.7 port 4711 ssh2"}}),
            1)
      << "the right password of root, refused";
  // Two refusals of the same process, with and without "[preauth]", and then the close still add
  // up to one try.
  EXPECT_EQ(tries({{"51", "ROOT LOGIN REFUSED FROM 198.51.100.7 port 4711"},
                   {"51", "ROOT LOGIN REFUSED FROM 198.51.100.7 port 4711 [preauth]"},
                   {"51", "Connection closed by authenticating user root 198.51.100.7 port 4711 [preauth]"}}),
            1)
      << "root's key, refused by both of sshd's processes: nothing else is logged";
  // The AllowUsers refusal pairs with the first password failure only. The second failure is a try
  // of its own, giving 2.
  EXPECT_EQ(tries({{"52", "User bob from 198.51.100.7 not allowed because not listed in AllowUsers"},
                   {"52", "Failed password for invalid user bob from 198.51.100.7 port 4711 ssh2"},
                   {"52", "Failed password for invalid user bob from 198.51.100.7 port 4711 ssh2"}}),
            2);
}

// A client tries the keys it holds in turn: refusals before a login are no failure; a connection that ends
// without one is one failed login, however many keys it offered.
TEST(SshdAttempts, RefusedKeysCountOnlyWhenTheConnectionNeverLogsIn) {
  // A refused key is not a failure by itself. It only marks the connection as one that offered
  // keys.
  const char* refused = "Failed publickey for alice from 198.51.100.7 port 4711 ssh2: ED25519 SHA256:Zm9vYmFy";
  // When no login followed, the close is what makes the key refusals count as one failure.
  const char* closed = "Connection closed by authenticating user alice 198.51.100.7 port 4711 [preauth]";
  // An accepted key after refusals gives 0. A close or the client's "Disconnected" without a login
  // gives 1, even with no refusals logged. Once a password failure or the end of tries has counted
  // for the connection, its close adds nothing. For a user that does not exist, each key is a try,
  // and the announcement pairs with the first, giving 2. Each penalty drop is its own try, even
  // under one process id.
  const Sequence cases[] = {
      {"an agent's third key logs in",
       {{"60", refused},
        {"60", refused},
        {"60", "Accepted publickey for alice from 198.51.100.7 port 4711 ssh2: ED25519 SHA256:YmFyYmF6"}},
       0},
      {"no key fits", {{"61", refused}, {"61", refused}, {"61", closed}}, 1},
      {"only the end: the refusals were below the log level", {{"62", closed}}, 1},
      {"the client says goodbye instead",
       {{"63", "Disconnected from authenticating user alice 198.51.100.7 port 4711 [preauth]"}},
       1},
      {"keys, then a wrong password: the password is the failure",
       {{"64", refused}, {"64", "Failed password for alice from 198.51.100.7 port 4711 ssh2"}, {"64", closed}},
       1},
      {"keys to the end of tries",
       {{"65", refused},
        {"65", refused},
        {"65", "error: maximum authentication attempts exceeded for alice from 198.51.100.7 port 4711 ssh2 [preauth]"},
        {"65", closed}},
       1},
      {"a key of a user that does not exist is a try",
       {{"66", "Invalid user ghost from 198.51.100.7 port 4711"},
        {"66", "Failed publickey for invalid user ghost from 198.51.100.7 port 4711 ssh2: RSA SHA256:Zm9v"},
        {"66", "Failed publickey for invalid user ghost from 198.51.100.7 port 4711 ssh2: RSA SHA256:YmFy"}},
       2},
      {"sshd refusing a penalised address, each time",
       {{"1", "drop connection #0 from [198.51.100.7]:4712 on [192.0.2.1]:22 penalty: failed authentication"},
        {"1", "drop connection #1 from [198.51.100.7]:4713 on [192.0.2.1]:22 penalty: failed authentication"}},
       2},
  };
  // Same loop as above, over the key cases.
  for (const auto& c : cases) EXPECT_EQ(tries(c.lines), c.expected) << c.what;
}

// The number of connections tracked stays within `kMostConnections` however many distinct
// processes are announced.
TEST(SshdAttempts, HoldsAtMostItsBoundOfConnections) {
  SshdAttempts attempts;
  // Three times the bound of distinct process ids and users, so only dropping old connections
  // keeps the count down. Ports wrap at 60000 to stay valid.
  for (int i = 0; i < 3 * static_cast<int>(SshdAttempts::kMostConnections); ++i) {
    const auto record = *parse_auth_line(AuthProgram::sshd, "Invalid user u" + std::to_string(i) +
                                                                " from 203.0.113.9 port " + std::to_string(i % 60000));
    // Times are i milliseconds, rising by one per line, so no entry can expire on age alone within
    // the loop.
    attempts.counts("web-01", std::to_string(1000 + i), record, i);
    // Checked after every line, and it stops at the first time the bound is passed.
    ASSERT_LE(attempts.connections(), SshdAttempts::kMostConnections);
  }
}

// The host is part of the pairing key, so one process id on two hosts never pairs.
TEST(SshdAttempts, TheSameProcessIdOnTwoHostsIsTwoConnections) {
  SshdAttempts attempts;
  const auto invalid = *parse_auth_line(AuthProgram::sshd, "Invalid user ghost from 203.0.113.9 port 4000");
  const auto failed =
      *parse_auth_line(AuthProgram::sshd, "Failed password for invalid user ghost from 203.0.113.9 port 4000 ssh2");
  // The announcement on the first host counts as a try and opens a connection there.
  EXPECT_TRUE(attempts.counts("web-01", "50", invalid, 0));
  // On the second host nothing was announced, so this failure counts.
  EXPECT_TRUE(attempts.counts("db-02", "50", failed, 0));
  // On the first host the failure pairs with the announcement and is not counted again.
  EXPECT_FALSE(attempts.counts("web-01", "50", failed, 0));
}

}  // namespace
}  // namespace service::sources::journal
