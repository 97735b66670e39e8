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

// How an sshd line stands to the password (or key) tries of its connection: sshd names the same try more than once.
enum class SshdReport {
  other,              // not about a try
  invalid_user,       // "Invalid user X from A": announces the try the connection's next failure reports
  failure,            // "Failed password for ...": one try
  method_query,       // "Failed none for ...": the client asking which methods are offered, no secret tried
  attempts_exceeded,  // "maximum authentication attempts exceeded ...": follows the last try's own failure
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

// The address of an sshd line's end-anchored "from <ip> port <n>" and what stands before it, if valid.
struct AddressTail {
  std::string_view before;  // the text before " from "
  std::string ip_address;
};
std::optional<AddressTail> address_tail(std::string_view text);

}  // namespace service::sources::journal
