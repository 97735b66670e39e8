#include "sources/journal/auth_line_parser.h"

#include <arpa/inet.h>

#include <array>
#include <cctype>

namespace service::sources::journal {
namespace {

constexpr std::size_t kLongestUsername = 256;

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool all_digits(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

std::string username_of(std::string_view text) { return std::string(trimmed(text).substr(0, kLongestUsername)); }

bool valid_ip(const std::string& text) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

std::string failed_login_severity(const std::string& username) { return username == "root" ? "critical" : "warning"; }

// "Failed password for [invalid user ]NAME from IP port N ssh2", "Accepted publickey for NAME from ...".
std::optional<AuthRecord> sshd_method_line(std::string_view rest, const char* type) {
  const auto space = rest.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view method = rest.substr(0, space);
  rest.remove_prefix(space + 1);
  if (!starts_with(rest, "for ")) return std::nullopt;
  rest.remove_prefix(4);
  const auto tail = address_tail(rest);
  if (!tail) return std::nullopt;
  std::string_view who = tail->before;
  if (starts_with(who, "invalid user ")) who.remove_prefix(13);
  AuthRecord record{type, "info", "sshd", username_of(who), tail->ip_address};
  if (record.type == "Failed Login") {
    record.severity = failed_login_severity(record.username);
    record.sshd_report = method == "none" ? SshdReport::method_query : SshdReport::failure;
  }
  return record;
}

std::optional<AuthRecord> parse_sshd(std::string_view message) {
  if (starts_with(message, "error: ")) message.remove_prefix(7);
  if (starts_with(message, "Failed ")) return sshd_method_line(message.substr(7), "Failed Login");
  if (starts_with(message, "Accepted ")) return sshd_method_line(message.substr(9), "Login");
  const auto failed_with_tail = [](std::string_view who_and_tail, SshdReport report) -> std::optional<AuthRecord> {
    const auto tail = address_tail(who_and_tail);
    if (!tail) return std::nullopt;
    std::string_view who = tail->before;
    if (starts_with(who, "invalid user ")) who.remove_prefix(13);
    const auto username = username_of(who);
    return AuthRecord{"Failed Login", failed_login_severity(username), "sshd", username, tail->ip_address, report};
  };
  constexpr std::string_view kInvalidUser = "Invalid user ";
  constexpr std::string_view kTooManyAttempts = "maximum authentication attempts exceeded for ";
  if (starts_with(message, kInvalidUser)) {
    return failed_with_tail(message.substr(kInvalidUser.size()), SshdReport::invalid_user);
  }
  if (starts_with(message, kTooManyAttempts)) {
    return failed_with_tail(message.substr(kTooManyAttempts.size()), SshdReport::attempts_exceeded);
  }
  return std::nullopt;
}

// "alice : TTY=pts/0 ; PWD=/home/alice ; USER=root ; COMMAND=/usr/bin/id", and the same with a failure first.
std::optional<AuthRecord> parse_sudo(std::string_view message) {
  const auto separator = message.find(" : ");
  if (separator == std::string_view::npos) return std::nullopt;
  const auto username = username_of(message.substr(0, separator));
  const std::string_view what = trimmed(message.substr(separator + 3));
  if (username.empty()) return std::nullopt;
  if (what.find("incorrect password attempt") != std::string_view::npos) {
    return AuthRecord{"Failed Login", "warning", "sudo", username, ""};
  }
  // Refused: not in sudoers at all, or not for this command (on this host, as this user).
  if (what.find("NOT in sudoers") != std::string_view::npos || what.find("NOT authorized") != std::string_view::npos ||
      starts_with(what, "command not allowed ;")) {
    return AuthRecord{"Privilege Escalation", "critical", "sudo", username, ""};
  }
  if ((starts_with(what, "TTY=") || starts_with(what, "PWD=")) && what.find("COMMAND=") != std::string_view::npos) {
    return AuthRecord{"Privilege Escalation", "warning", "sudo", username, ""};
  }
  return std::nullopt;
}

// util-linux: "(to root) alice on pts/0", "FAILED SU (to root) alice on pts/0".
// shadow: "Successful su for root by alice", "FAILED su for root by alice".
std::optional<AuthRecord> parse_su(std::string_view message) {
  bool failed = false;
  if (starts_with(message, "FAILED SU ")) {
    failed = true;
    message.remove_prefix(10);
  }
  std::string username;
  if (starts_with(message, "(to ")) {
    const auto close = message.find(") ");
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view who = message.substr(close + 2);
    const auto on = who.rfind(" on ");
    username = username_of(on == std::string_view::npos ? who : who.substr(0, on));
  } else if (starts_with(message, "Successful su for ") || starts_with(message, "FAILED su for ")) {
    failed = starts_with(message, "FAILED");
    const auto by = message.rfind(" by ");
    if (by == std::string_view::npos) return std::nullopt;
    username = username_of(message.substr(by + 4));
  } else {
    return std::nullopt;
  }
  if (username.empty()) return std::nullopt;
  if (failed) return AuthRecord{"Failed Login", "warning", "su", username, ""};
  return AuthRecord{"Privilege Escalation", "warning", "su", username, ""};
}

// "FAILED LOGIN (1) on '/dev/tty1' FOR 'bob', Authentication failure", "ROOT LOGIN ON tty1", "LOGIN ON tty1 BY bob".
std::optional<AuthRecord> parse_login(std::string_view message) {
  const auto unquoted = [](std::string_view text) {
    text = trimmed(text);
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') text = text.substr(1, text.size() - 2);
    return username_of(text);
  };
  if (starts_with(message, "FAILED LOGIN ")) {
    const auto for_at = message.find(" FOR ");
    if (for_at == std::string_view::npos) return std::nullopt;
    std::string_view who = message.substr(for_at + 5);
    who = who.substr(0, who.rfind(", "));
    const auto username = unquoted(who);
    return AuthRecord{"Failed Login", failed_login_severity(username), "login", username, ""};
  }
  if (starts_with(message, "ROOT LOGIN ")) return AuthRecord{"Login", "warning", "login", "root", ""};
  if (starts_with(message, "LOGIN ON ")) {
    const auto by = message.rfind(" BY ");
    if (by == std::string_view::npos) return std::nullopt;
    return AuthRecord{"Login", "info", "login", unquoted(message.substr(by + 4)), ""};
  }
  return std::nullopt;
}

}  // namespace

std::optional<AddressTail> address_tail(std::string_view text) {
  // What sshd may put after the port: the protocol, a key's type and fingerprint, the pre-authentication mark.
  if (ends_with(text, " [preauth]")) text.remove_suffix(10);
  const auto port_at = text.rfind(" port ");
  if (port_at == std::string_view::npos) return std::nullopt;
  std::string_view after = text.substr(port_at + 6);
  const auto port_end = after.find_first_not_of("0123456789");
  const std::string_view port = after.substr(0, port_end);
  if (!all_digits(port)) return std::nullopt;
  after.remove_prefix(port.size());
  if (starts_with(after, " ssh2")) after.remove_prefix(5);
  if (!after.empty() && !starts_with(after, ": ")) return std::nullopt;
  if (after.size() > 2 && after.find(' ', 2) != std::string_view::npos) {
    // ": RSA SHA256:..." has exactly one blank inside; anything else is not sshd's own tail.
    if (after.find(' ', after.find(' ', 2) + 1) != std::string_view::npos) return std::nullopt;
  }
  const std::string_view head = text.substr(0, port_at);
  const auto from_at = head.rfind(" from ");
  if (from_at == std::string_view::npos) return std::nullopt;
  std::string ip(head.substr(from_at + 6));
  if (!valid_ip(ip)) return std::nullopt;
  return AddressTail{head.substr(0, from_at), std::move(ip)};
}

std::optional<AuthRecord> parse_auth_line(AuthProgram program, std::string_view message) {
  message = trimmed(message);
  // PAM's lines ("pam_unix(sshd:auth): authentication failure; ...") repeat what the program itself logs.
  if (starts_with(message, "pam_")) return std::nullopt;
  switch (program) {
    case AuthProgram::sshd:
      return parse_sshd(message);
    case AuthProgram::sudo:
      return parse_sudo(message);
    case AuthProgram::su:
      return parse_su(message);
    case AuthProgram::login:
      return parse_login(message);
  }
  return std::nullopt;
}

}  // namespace service::sources::journal
