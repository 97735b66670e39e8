// What each line of sshd, sudo, su and login records.

#include "sources/journal/auth_line_parser.h"

#include <gtest/gtest.h>

namespace service::sources::journal {
namespace {

TEST(ParseAuthLine, RecordsFailuresLoginsAndPrivilegeUseAndNothingElse) {
  struct Case {
    AuthProgram program;
    const char* message;
    std::optional<AuthRecord> expected;
  };
  using P = AuthProgram;
  const Case cases[] = {
      {P::sshd, "Failed password for root from 203.0.113.7 port 50122 ssh2",
       AuthRecord{"Failed Login", "critical", "sshd", "root", "203.0.113.7"}},
      {P::sshd, "Failed password for invalid user admin from 2001:db8::5 port 22 ssh2",
       AuthRecord{"Failed Login", "warning", "sshd", "admin", "2001:db8::5"}},
      {P::sshd, "Failed publickey for alice from 198.51.100.2 port 4000 ssh2: RSA SHA256:abcDEF",
       AuthRecord{"Failed Login", "warning", "sshd", "alice", "198.51.100.2"}},
      {P::sshd, "Invalid user oracle from 203.0.113.9 port 41000",
       AuthRecord{"Failed Login", "warning", "sshd", "oracle", "203.0.113.9"}},
      {P::sshd, "error: maximum authentication attempts exceeded for root from 203.0.113.7 port 50122 ssh2 [preauth]",
       AuthRecord{"Failed Login", "critical", "sshd", "root", "203.0.113.7"}},
      {P::sshd,
       "maximum authentication attempts exceeded for invalid user guest from 203.0.113.8 port 1 ssh2 [preauth]",
       AuthRecord{"Failed Login", "warning", "sshd", "guest", "203.0.113.8"}},
      {P::sshd, "Accepted publickey for alice from 192.168.1.20 port 51515 ssh2: ED25519 SHA256:xyz",
       AuthRecord{"Login", "info", "sshd", "alice", "192.168.1.20"}},
      {P::sshd, "Accepted password for bob from 10.0.0.3 port 2222 ssh2",
       AuthRecord{"Login", "info", "sshd", "bob", "10.0.0.3"}},
      // PAM's line about the same attempt does not count a second time.
      {P::sshd,
       "pam_unix(sshd:auth): authentication failure; logname= uid=0 euid=0 tty=ssh ruser= rhost=203.0.113.7  user=root",
       std::nullopt},
      {P::sshd, "Connection closed by authenticating user root 203.0.113.7 port 50122 [preauth]", std::nullopt},
      {P::sshd, "Server listening on 0.0.0.0 port 22.", std::nullopt},
      {P::sshd, "Failed password for root from not-an-address port 22 ssh2", std::nullopt},
      {P::sshd, "Failed password for root from 203.0.113.7 port 22 ssh2 and then some", std::nullopt},
      {P::sudo, "alice : TTY=pts/0 ; PWD=/home/alice ; USER=root ; COMMAND=/usr/bin/id",
       AuthRecord{"Privilege Escalation", "warning", "sudo", "alice", ""}},
      {P::sudo, "    bob : PWD=/ ; USER=root ; COMMAND=/bin/sh",
       AuthRecord{"Privilege Escalation", "warning", "sudo", "bob", ""}},
      {P::sudo, "eve : 3 incorrect password attempts ; TTY=pts/1 ; PWD=/tmp ; USER=root ; COMMAND=/bin/sh",
       AuthRecord{"Failed Login", "warning", "sudo", "eve", ""}},
      {P::sudo, "eve : user NOT in sudoers ; TTY=pts/1 ; PWD=/tmp ; USER=root ; COMMAND=/bin/sh",
       AuthRecord{"Privilege Escalation", "critical", "sudo", "eve", ""}},
      {P::sudo, "  qwtest : command not allowed ; PWD=/tmp ; USER=root ; COMMAND=/usr/bin/whoami",
       AuthRecord{"Privilege Escalation", "critical", "sudo", "qwtest", ""}},
      {P::sudo, "pam_unix(sudo:session): session opened for user root(uid=0) by alice(uid=1000)", std::nullopt},
      {P::su, "(to root) alice on pts/0", AuthRecord{"Privilege Escalation", "warning", "su", "alice", ""}},
      {P::su, "FAILED SU (to root) mallory on pts/3", AuthRecord{"Failed Login", "warning", "su", "mallory", ""}},
      {P::su, "Successful su for root by carol", AuthRecord{"Privilege Escalation", "warning", "su", "carol", ""}},
      {P::su, "FAILED su for root by dave", AuthRecord{"Failed Login", "warning", "su", "dave", ""}},
      {P::login, "FAILED LOGIN (1) on '/dev/tty1' FOR 'bob', Authentication failure",
       AuthRecord{"Failed Login", "warning", "login", "bob", ""}},
      {P::login, "ROOT LOGIN  on '/dev/tty1'", AuthRecord{"Login", "warning", "login", "root", ""}},
      {P::login, "LOGIN ON tty2 BY carol", AuthRecord{"Login", "info", "login", "carol", ""}},
  };
  for (const auto& c : cases) {
    const auto record = parse_auth_line(c.program, c.message);
    ASSERT_EQ(record.has_value(), c.expected.has_value()) << c.message;
    if (!record) continue;
    EXPECT_EQ(record->type, c.expected->type) << c.message;
    EXPECT_EQ(record->severity, c.expected->severity) << c.message;
    EXPECT_EQ(record->source, c.expected->source) << c.message;
    EXPECT_EQ(record->username, c.expected->username) << c.message;
    EXPECT_EQ(record->ip_address, c.expected->ip_address) << c.message;
  }
}

// The name is whatever the client sent; only the tail sshd writes itself gives the address.
TEST(ParseAuthLine, AUserNameHoldingAnAddressNeverBecomesTheAddress) {
  const char* lines[] = {
      "Invalid user x from 1.2.3.4 port 22 from 203.0.113.50 port 6000",
      "Failed password for invalid user x from 1.2.3.4 port 22 from 203.0.113.50 port 6000 ssh2",
      "Failed password for invalid user x from 1.2.3.4 port 22 ssh2 from 203.0.113.50 port 6000 ssh2",
      "maximum authentication attempts exceeded for invalid user from 1.2.3.4 port 1 from 203.0.113.50 port 6000 ssh2 "
      "[preauth]",
  };
  for (const char* line : lines) {
    const auto record = parse_auth_line(AuthProgram::sshd, line);
    ASSERT_TRUE(record) << line;
    EXPECT_EQ(record->ip_address, "203.0.113.50") << line;
    EXPECT_NE(record->username.find("1.2.3.4"), std::string::npos) << line;
  }
  // A name that ends the line with a made-up tail is not sshd's line at all.
  EXPECT_FALSE(parse_auth_line(AuthProgram::sshd, "Invalid user from 1.2.3.4 port 22 [x] from 9.9.9.9 port 1 ok"));
}

// The same try can be named by more than one line: which kind each line is.
TEST(ParseAuthLine, TellsAnAnnouncedTryAFailedTryAMethodQueryAndTheEndOfTries) {
  const std::pair<const char*, SshdReport> cases[] = {
      {"Invalid user ghost from 127.0.0.1 port 59982", SshdReport::invalid_user},
      {"Failed password for invalid user ghost from 127.0.0.1 port 59982 ssh2", SshdReport::failure},
      {"Failed publickey for root from 203.0.113.7 port 50122 ssh2: ED25519 SHA256:abc", SshdReport::failure},
      {"Failed keyboard-interactive/pam for root from 203.0.113.7 port 50122 ssh2", SshdReport::failure},
      {"Failed none for invalid user ghost from 127.0.0.1 port 59982 ssh2", SshdReport::method_query},
      {"error: maximum authentication attempts exceeded for root from 203.0.113.7 port 50122 ssh2 [preauth]",
       SshdReport::attempts_exceeded},
      {"Accepted password for bob from 10.0.0.3 port 2222 ssh2", SshdReport::other},
  };
  for (const auto& [line, report] : cases) {
    const auto record = parse_auth_line(AuthProgram::sshd, line);
    ASSERT_TRUE(record) << line;
    EXPECT_EQ(record->sshd_report, report) << line;
  }
}

}  // namespace
}  // namespace service::sources::journal
