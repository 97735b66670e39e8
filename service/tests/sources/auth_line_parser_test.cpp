// What each line of sshd, sudo, su and login records.

#include "sources/journal/auth_line_parser.h"

#include <gtest/gtest.h>

namespace service::sources::journal {
namespace {

// Severity follows the target: the same failure is critical for root and a warning for other
// names, and a login is info. Addresses are kept only when they are literal IP addresses at sshd's
// own place in the line. The IPv4-mapped form is shortened to plain IPv4, and a zone suffix is
// kept only when clean. Host names, trailing text, and lines that record no attempt give nothing.
TEST(ParseAuthLine, RecordsFailuresLoginsAndPrivilegeUseAndNothingElse) {
  // One row per log line: which program it is taken to come from, the message text, and the record
  // the line must give.
  struct Case {
    AuthProgram program;
    const char* message;
    // std::nullopt means the line must give no record at all.
    std::optional<AuthRecord> expected;
  };
  using P = AuthProgram;
  // The sudo rows show a run command as a warning. A refused one (not in sudoers, command not
  // allowed) is critical, and wrong passwords count as a failed login. Leading spaces before the
  // user name are tolerated.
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
      // What OpenSSH writes at its default level about the other kinds of failure (9.2, and 9.8 and later).
      {P::sshd, "error: PAM: Authentication failure for alice from 198.51.100.7",
       AuthRecord{"Failed Login", "warning", "sshd", "alice", "198.51.100.7"}},
      {P::sshd,
       "error: PAM: User not known to the underlying authentication module for illegal user x y from 2001:db8::9",
       AuthRecord{"Failed Login", "warning", "sshd", "x y", "2001:db8::9"}},
      {P::sshd, "ROOT LOGIN REFUSED FROM 198.51.100.7 port 4711",
       AuthRecord{"Failed Login", "critical", "sshd", "root", "198.51.100.7"}},
      {P::sshd, "ROOT LOGIN REFUSED FROM 198.51.100.7 port 4711 [preauth]",
       AuthRecord{"Failed Login", "critical", "sshd", "root", "198.51.100.7"}},
      {P::sshd, "User bob from 198.51.100.7 not allowed because not listed in AllowUsers",
       AuthRecord{"Failed Login", "warning", "sshd", "bob", "198.51.100.7"}},
      {P::sshd, "User bob from 198.51.100.7 not allowed because listed in DenyUsers",
       AuthRecord{"Failed Login", "warning", "sshd", "bob", "198.51.100.7"}},
      {P::sshd, "User carol from 198.51.100.7 not allowed because none of user's groups are listed in AllowGroups",
       AuthRecord{"Failed Login", "warning", "sshd", "carol", "198.51.100.7"}},
      {P::sshd, "Connection closed by authenticating user root 203.0.113.7 port 50122 [preauth]",
       AuthRecord{"Failed Login", "critical", "sshd", "root", "203.0.113.7"}},
      {P::sshd, "Disconnected from authenticating user alice 2001:db8::7 port 50122 [preauth]",
       AuthRecord{"Failed Login", "warning", "sshd", "alice", "2001:db8::7"}},
      {P::sshd, "drop connection #3 from [198.51.100.7]:4711 on [192.0.2.1]:22 penalty: failed authentication",
       AuthRecord{"Failed Login", "warning", "sshd", "", "198.51.100.7"}},
      {P::sshd, "drop connection #0 from [2001:db8::7]:4711 on [2001:db8::1]:22 penalty: exceeded LoginGraceTime",
       AuthRecord{"Failed Login", "warning", "sshd", "", "2001:db8::7"}},
      {P::sshd,
       "Accepted publickey for alice from 198.51.100.2 port 4000 ssh2: ED25519-CERT SHA256:Zm9v ID alice@corp "
       "(serial 7) CA ED25519 SHA256:YmFy",
       AuthRecord{"Login", "info", "sshd", "alice", "198.51.100.2"}},
      // Addresses as sshd writes them.
      {P::sshd, "Failed password for root from ::ffff:198.51.100.7 port 22 ssh2",
       AuthRecord{"Failed Login", "critical", "sshd", "root", "198.51.100.7"}},
      {P::sshd, "Failed password for root from fe80::1%eth0 port 22 ssh2",
       AuthRecord{"Failed Login", "critical", "sshd", "root", "fe80::1%eth0"}},
      // Not failures: the connection that is dropped for load, the one that logged in and left, host names.
      {P::sshd, "drop connection #10 from [198.51.100.7]:4711 on [192.0.2.1]:22 past MaxStartups", std::nullopt},
      {P::sshd, "Disconnected from user alice 198.51.100.7 port 4711", std::nullopt},
      {P::sshd, "Connection closed by invalid user ghost 198.51.100.7 port 4711 [preauth]", std::nullopt},
      {P::sshd, "Failed password for root from attacker.example port 22 ssh2", std::nullopt},
      {P::sshd, "User bob from attacker.example not allowed because not listed in AllowUsers", std::nullopt},
      {P::sshd, "Failed password for root from fe80::1%eth0;rm port 22 ssh2", std::nullopt},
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
  // Each row is checked field by field, so a failure names the field that differs.
  for (const auto& c : cases) {
    const auto record = parse_auth_line(c.program, c.message);
    // Presence is compared first and with ASSERT. That way c.expected is only dereferenced when
    // both sides hold a record.
    ASSERT_EQ(record.has_value(), c.expected.has_value()) << c.message;
    // When neither side has a record, the row passes with nothing more to compare.
    if (!record) continue;
    // sshd_report is not compared here; a separate test covers it.
    EXPECT_EQ(record->type, c.expected->type) << c.message;
    EXPECT_EQ(record->severity, c.expected->severity) << c.message;
    EXPECT_EQ(record->source, c.expected->source) << c.message;
    EXPECT_EQ(record->username, c.expected->username) << c.message;
    EXPECT_EQ(record->ip_address, c.expected->ip_address) << c.message;
  }
}

// The name is whatever the client sent; only the tail sshd writes itself gives the address.
TEST(ParseAuthLine, AUserNameHoldingAnAddressNeverBecomesTheAddress) {
  // In each line the user name sent by the client holds a text that looks like "from address port
  // n". Only the last such part, written by sshd itself, gives the address.
  const char* lines[] = {
      "Invalid user x from 1.2.3.4 port 22 from 203.0.113.50 port 6000",
      "Failed password for invalid user x from 1.2.3.4 port 22 from 203.0.113.50 port 6000 ssh2",
      "Failed password for invalid user x from 1.2.3.4 port 22 ssh2 from 203.0.113.50 port 6000 ssh2",
      "maximum authentication attempts exceeded for invalid user from 1.2.3.4 port 1 from 203.0.113.50 port 6000 ssh2 "
      "[preauth]",
  };
  // Every line must still give a record, so the client-chosen name cannot be used to hide the
  // attempt.
  for (const char* line : lines) {
    const auto record = parse_auth_line(AuthProgram::sshd, line);
    ASSERT_TRUE(record) << line;
    EXPECT_EQ(record->ip_address, "203.0.113.50") << line;
    EXPECT_NE(record->username.find("1.2.3.4"), std::string::npos) << line;
  }
  // Nor does what follows the fixed part: a key's text, a certificate's ID, whatever the client chose.
  const std::pair<const char*, const char*> suffixed[] = {
      {"Failed publickey for alice from 127.0.0.1 port 58946 ssh2: from 10.10.1.2 port 55555 ssh2", "127.0.0.1"},
      {"Accepted publickey for alice from 198.51.100.2 port 4000 ssh2: ED25519-CERT SHA256:Zm9v ID x from "
       "10.10.1.2 port 5 ssh2: RSA SHA256:YmFy (serial 1) CA ED25519 SHA256:YmF6",
       "198.51.100.2"},
      {"Failed publickey for invalid user x from 1.2.3.4 port 1 ssh2: RSA SHA256:q from 203.0.113.50 port 6000 ssh2: "
       "RSA SHA256:Zm9v",
       "203.0.113.50"},
      {"Failed publickey for invalid user ghost from 203.0.113.50 port 6000 ssh2: ED25519-CERT SHA256:Zm9v ID y from "
       "10.10.1.2 port 5 ssh2 (serial 1) CA ED25519 SHA256:YmF6",
       "203.0.113.50"},
      {"error: PAM: Authentication failure for illegal user a from 1.2.3.4 from 203.0.113.50", "203.0.113.50"},
  };
  // After "ssh2:" comes text the client chose, such as a key description or a certificate ID. An
  // address there must never replace the one before it. Some rows also put a look-alike in the
  // name at the same time.
  for (const auto& [line, address] : suffixed) {
    const auto record = parse_auth_line(AuthProgram::sshd, line);
    ASSERT_TRUE(record) << line;
    EXPECT_EQ(record->ip_address, address) << line;
  }
  // A name that ends the line with a made-up tail is not sshd's line at all.
  EXPECT_FALSE(parse_auth_line(AuthProgram::sshd, "Invalid user from 1.2.3.4 port 22 [x] from 9.9.9.9 port 1 ok"));
}

// The same try can be named by more than one line: which kind each line is.
TEST(ParseAuthLine, TellsAnAnnouncedTryAFailedTryAMethodQueryAndTheEndOfTries) {
  // sshd can write several lines for one attempt, and the kind tells them apart. "Failed
  // publickey" is key_refused for a real account but a plain failure for an invalid user. "Failed
  // none" is a method query, and the refusals that announce a user are announcements.
  const std::pair<const char*, SshdReport> cases[] = {
      {"Invalid user ghost from 127.0.0.1 port 59982", SshdReport::announcement},
      {"User bob from 198.51.100.7 not allowed because listed in DenyUsers", SshdReport::announcement},
      {"ROOT LOGIN REFUSED FROM 198.51.100.7 port 4711 [preauth]", SshdReport::announcement},
      {"Failed password for invalid user ghost from 127.0.0.1 port 59982 ssh2", SshdReport::failure},
      {"Failed publickey for root from 203.0.113.7 port 50122 ssh2: ED25519 SHA256:abc", SshdReport::key_refused},
      {"Failed publickey for invalid user x from 203.0.113.7 port 50122 ssh2: ED25519 SHA256:abc", SshdReport::failure},
      {"error: PAM: Authentication failure for root from 203.0.113.7", SshdReport::pam_failure},
      {"Failed keyboard-interactive/pam for root from 203.0.113.7 port 50122 ssh2",
       SshdReport::keyboard_interactive_failure},
      {"Connection closed by authenticating user root 203.0.113.7 port 50122 [preauth]",
       SshdReport::closed_unauthenticated},
      {"drop connection #3 from [198.51.100.7]:4711 on [192.0.2.1]:22 penalty: failed authentication",
       SshdReport::other},
      {"Failed none for invalid user ghost from 127.0.0.1 port 59982 ssh2", SshdReport::method_query},
      {"error: maximum authentication attempts exceeded for root from 203.0.113.7 port 50122 ssh2 [preauth]",
       SshdReport::attempts_exceeded},
      {"Accepted password for bob from 10.0.0.3 port 2222 ssh2", SshdReport::accepted},
  };
  // Every line here must give a record, even the penalty drop of kind other, before its kind is
  // compared.
  for (const auto& [line, report] : cases) {
    const auto record = parse_auth_line(AuthProgram::sshd, line);
    ASSERT_TRUE(record) << line;
    EXPECT_EQ(record->sshd_report, report) << line;
  }
}

}  // namespace
}  // namespace service::sources::journal
