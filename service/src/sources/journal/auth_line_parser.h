#pragma once
// Which journal entries speak for sshd, sudo, su and login, and what their lines say. Pure functions: the reader
// hands in the fields, these decide.
//
// Threat model: any local user can write journal entries with any MESSAGE and SYSLOG_IDENTIFIER (logger -t sshd),
// and can name a program of their own "sshd" (which sets _COMM). They cannot set the fields journald fills in from
// the kernel for a process running as root (_UID 0) nor put a process in a system unit's cgroup. The user name in
// an sshd line is chosen by whoever connects, so the address is read from the fixed tail of the line only.

#include <optional>
#include <string>
#include <string_view>

namespace service::sources::journal {

// Fields that journald sets itself (never from the message).
struct TrustedFields {
  std::string comm;             // _COMM
  std::string uid;              // _UID
  std::string systemd_unit;     // _SYSTEMD_UNIT
  std::string syslog_facility;  // SYSLOG_FACILITY (set by the sender, checked only beside the trusted ones)
};

enum class AuthProgram { sshd, sudo, su, login };

std::optional<AuthProgram> trusted_auth_program(const TrustedFields& fields);

struct AuthRecord {
  std::string type;      // "Failed Login", "Login", "Privilege Escalation"
  std::string severity;  // "critical", "warning", "info"
  std::string source;    // the program: "sshd", "sudo", "su", "login"
  std::string username;
  std::string ip_address;  // empty when the line names none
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
