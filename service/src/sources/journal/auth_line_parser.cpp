#include "sources/journal/auth_line_parser.h"

#include "sources/journal/auth_line_text.h"
#include "sources/journal/sshd_line_parser.h"

namespace service::sources::journal {
namespace {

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

std::optional<AuthRecord> parse_auth_line(AuthProgram program, std::string_view message) {
  message = trimmed(message);
  // PAM's lines ("pam_unix(sshd:auth): authentication failure; ...") repeat what the program itself logs.
  if (starts_with(message, "pam_")) return std::nullopt;
  switch (program) {
    case AuthProgram::sshd:
      return parse_sshd_line(message);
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
