#pragma once
// What the lines of sshd, sudo, su and login say. Pure functions: the reader decides which entries speak for those
// programs (auth_program_trust.h) and hands in their messages.
//
// The user name in an sshd line is chosen by whoever connects, so the address is read from the fixed tail of the
// line only.

#include "sources/journal/auth_program_trust.h"

#include <optional>
#include <string>
#include <string_view>

namespace service::sources::journal {

// How an sshd line stands to the tries of its connection: sshd names the same try more than once, and some tries
// only when the connection ends (sshd_attempts.h pairs them).
enum class SshdReport {
  other,         // not about a try, or one that always counts (PerSourcePenalties refusing a connection)
  announcement,  // "Invalid user X from A", "User X from A not allowed because ...", "ROOT LOGIN REFUSED FROM A":
                 // the try that the connection's next failure reports
  pam_failure,   // "error: PAM: Authentication failure for X from A": one keyboard-interactive try
  failure,       // "Failed password for ...": one try
  keyboard_interactive_failure,  // "Failed keyboard-interactive/pam for ...": the try PAM's line already named
  key_refused,                   // "Failed publickey for X" of an existing user: the client trying its keys in turn
  method_query,                  // "Failed none for ...": the client asking which methods are offered, no secret tried
  attempts_exceeded,             // "maximum authentication attempts exceeded ...": follows the last try's own failure
  closed_unauthenticated,  // "Connection closed by authenticating user X": the end of a connection without a login
  accepted,                // "Accepted password for ...": the connection logged in
};

struct AuthRecord {
  std::string type;      // "Failed Login", "Login", "Privilege Escalation"
  std::string severity;  // "critical", "warning", "info"
  std::string source;    // the program: "sshd", "sudo", "su", "login"
  std::string username;
  std::string ip_address;  // empty when the line names none
  SshdReport sshd_report = SshdReport::other;
};

// The record a line stands for, or nothing for lines that are not counted (PAM's own lines among them: the
// program's line about the same attempt is the one that counts).
std::optional<AuthRecord> parse_auth_line(AuthProgram program, std::string_view message);

}  // namespace service::sources::journal
