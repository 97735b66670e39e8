#include "sources/journal/sshd_line_parser.h"

#include "sources/journal/auth_line_parser.h"
#include "sources/journal/auth_line_text.h"

#include <arpa/inet.h>

#include <cstring>

namespace service::sources::journal {
namespace {

constexpr std::string_view kFrom = " from ";
constexpr auto npos = std::string_view::npos;

bool is_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The digits at the start of text, and what follows them.
std::string_view leading_digits(std::string_view text) { return text.substr(0, text.find_first_not_of("0123456789")); }

AuthRecord failed(std::string_view username, std::string ip, SshdReport report) {
  return AuthRecord{"Failed Login", failed_login_severity(username), "sshd", username_of(username), std::move(ip),
                    report};
}

struct AddressAndPort {
  std::string ip;
  std::string_view after;  // what follows the port
};

// "A port N..." at the start of text.
std::optional<AddressAndPort> address_and_port(std::string_view text) {
  const auto space = text.find(' ');
  if (space == npos) return std::nullopt;
  auto ip = sshd_address(text.substr(0, space));
  if (!ip) return std::nullopt;
  text.remove_prefix(space);
  if (!starts_with(text, " port ")) return std::nullopt;
  text.remove_prefix(6);
  const auto port = leading_digits(text);
  if (!is_port(port)) return std::nullopt;
  return AddressAndPort{std::move(*ip), text.substr(port.size())};
}

// What follows "port N" in "... from A port N ssh2[: EXTRA]": nothing, a key ("RSA SHA256:..."), or more of what
// the client chose (a certificate's ID).
enum class Suffix { none, key, other };

std::optional<Suffix> suffix_after_port(std::string_view after) {
  if (starts_with(after, " ssh2")) after.remove_prefix(5);
  if (after.empty()) return Suffix::none;
  if (!starts_with(after, ": ") || after.size() == 2) return std::nullopt;
  after.remove_prefix(2);
  const auto space = after.find(' ');
  const bool two_words = space != npos && space > 0 && space + 1 < after.size() && after.find(' ', space + 1) == npos;
  return two_words ? Suffix::key : Suffix::other;
}

struct UserAndAddress {
  std::string_view user;
  std::string ip;
};

// "USER from A port N[ ssh2][: EXTRA]". An account's name holds no blank, so the first " from " ends it. A name the
// client chose may hold anything: the last address that only sshd's own words or a key follow, else the first one.
std::optional<UserAndAddress> user_and_address(std::string_view text, bool account) {
  if (account) {
    const auto at = text.find(kFrom);
    if (at == npos) return std::nullopt;
    auto tail = address_and_port(text.substr(at + kFrom.size()));
    if (!tail || !suffix_after_port(tail->after)) return std::nullopt;
    return UserAndAddress{text.substr(0, at), std::move(tail->ip)};
  }
  std::optional<UserAndAddress> first_with_more;
  for (auto at = text.rfind(kFrom); at != npos; at = at == 0 ? npos : text.rfind(kFrom, at - 1)) {
    auto tail = address_and_port(text.substr(at + kFrom.size()));
    if (!tail) continue;
    const auto suffix = suffix_after_port(tail->after);
    if (!suffix) continue;
    if (*suffix != Suffix::other) return UserAndAddress{text.substr(0, at), std::move(tail->ip)};
    first_with_more = UserAndAddress{text.substr(0, at), std::move(tail->ip)};
  }
  return first_with_more;
}

// "[invalid user ]USER from ..." as the method lines and the end of tries write it.
std::optional<UserAndAddress> named_user_and_address(std::string_view text) {
  constexpr std::string_view kInvalid = "invalid user ";
  if (starts_with(text, kInvalid)) return user_and_address(text.substr(kInvalid.size()), false);
  return user_and_address(text, true);
}

// "Failed password for [invalid user ]NAME from A port N ssh2", "Accepted publickey for NAME from ... ssh2: KEY".
std::optional<AuthRecord> method_line(std::string_view rest, bool accepted) {
  const auto space = rest.find(' ');
  if (space == npos) return std::nullopt;
  const std::string_view method = rest.substr(0, space);
  rest.remove_prefix(space + 1);
  if (!starts_with(rest, "for ")) return std::nullopt;
  rest.remove_prefix(4);
  const bool invalid = starts_with(rest, "invalid user ");
  auto found = named_user_and_address(rest);
  if (!found) return std::nullopt;
  if (accepted)
    return AuthRecord{"Login", "info", "sshd", username_of(found->user), std::move(found->ip), SshdReport::accepted};
  auto report = SshdReport::failure;
  if (method == "none") {
    report = SshdReport::method_query;
  } else if (method == "publickey" && !invalid) {
    report = SshdReport::key_refused;
  } else if (starts_with(method, "keyboard-interactive")) {
    report = SshdReport::keyboard_interactive_failure;
  }
  return failed(found->user, std::move(found->ip), report);
}

// "PAM: Authentication failure for [illegal user ]NAME from A": PAM's verdict on one keyboard-interactive try, the
// only line of the first tries of an existing user (sshd names those tries itself only from the fourth on).
std::optional<AuthRecord> pam_line(std::string_view rest) {
  const auto for_at = rest.find(" for ");
  if (for_at == npos) return std::nullopt;
  rest.remove_prefix(for_at + 5);
  constexpr std::string_view kIllegal = "illegal user ";
  const bool account = !starts_with(rest, kIllegal);
  if (!account) rest.remove_prefix(kIllegal.size());
  const auto at = account ? rest.find(kFrom) : rest.rfind(kFrom);
  if (at == npos) return std::nullopt;
  auto ip = sshd_address(rest.substr(at + kFrom.size()));
  if (!ip) return std::nullopt;
  return failed(rest.substr(0, at), std::move(*ip), SshdReport::pam_failure);
}

// "User alice from A not allowed because not listed in AllowUsers": sshd treats the account as unknown from here on.
std::optional<AuthRecord> not_allowed_line(std::string_view rest) {
  const auto at = rest.find(kFrom);
  if (at == npos) return std::nullopt;
  const std::string_view after = rest.substr(at + kFrom.size());
  const auto because = after.find(" not allowed because ");
  if (because == npos) return std::nullopt;
  auto ip = sshd_address(after.substr(0, because));
  if (!ip) return std::nullopt;
  return failed(rest.substr(0, at), std::move(*ip), SshdReport::announcement);
}

// "authenticating user NAME A port N": the account a connection was logging in as when it ended.
std::optional<AuthRecord> closed_line(std::string_view rest) {
  const auto space = rest.find(' ');
  if (space == npos) return std::nullopt;
  auto tail = address_and_port(rest.substr(space + 1));
  if (!tail || !tail->after.empty()) return std::nullopt;
  return failed(rest.substr(0, space), std::move(tail->ip), SshdReport::closed_unauthenticated);
}

// "drop connection #3 from [A]:P on [L]:Q penalty: failed authentication": sshd (9.8 and later) refusing an address
// it has penalised, so that fewer of its tries reach the log.
std::optional<AuthRecord> penalty_line(std::string_view rest) {
  rest.remove_prefix(leading_digits(rest).size());
  if (!starts_with(rest, " from [")) return std::nullopt;
  rest.remove_prefix(7);
  const auto close = rest.find("]:");
  if (close == npos) return std::nullopt;
  auto ip = sshd_address(rest.substr(0, close));
  if (!ip) return std::nullopt;
  rest.remove_prefix(close + 2);
  const auto port = leading_digits(rest);
  if (!is_port(port)) return std::nullopt;
  rest.remove_prefix(port.size());
  if (!starts_with(rest, " on [") || rest.find(" penalty: ") == npos) return std::nullopt;
  return failed("", std::move(*ip), SshdReport::other);
}

}  // namespace

std::optional<std::string> sshd_address(std::string_view text) {
  // Longest IPv6 text with a zone: 45 characters and up to 16 of a zone name.
  if (text.empty() || text.size() > 63) return std::nullopt;
  char buffer[64];
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  unsigned char binary[16];
  if (inet_pton(AF_INET, buffer, binary) == 1) return std::string(text);
  constexpr std::string_view kMapped = "::ffff:";
  if (text.size() > kMapped.size() && text.substr(0, kMapped.size()) == kMapped && text.find('.') != npos &&
      inet_pton(AF_INET, buffer + kMapped.size(), binary) == 1) {
    return std::string(text.substr(kMapped.size()));
  }
  const auto zone = text.find('%');
  if (zone != npos) {
    const auto name = text.substr(zone + 1);
    if (name.empty() || name.size() > 16) return std::nullopt;
    for (const char c : name) {
      const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-' || c == '_';
      if (!allowed) return std::nullopt;
    }
    buffer[zone] = '\0';
  }
  if (inet_pton(AF_INET6, buffer, binary) != 1) return std::nullopt;
  return std::string(text);
}

std::optional<AuthRecord> parse_sshd_line(std::string_view message) {
  if (starts_with(message, "error: ")) message.remove_prefix(7);
  // What the pre-authentication process wrote, passed on by the privileged one; the same words otherwise.
  if (ends_with(message, " [preauth]")) message.remove_suffix(10);
  if (starts_with(message, "Failed ")) return method_line(message.substr(7), false);
  if (starts_with(message, "Accepted ")) return method_line(message.substr(9), true);
  constexpr std::string_view kInvalidUser = "Invalid user ";
  if (starts_with(message, kInvalidUser)) {
    auto found = user_and_address(message.substr(kInvalidUser.size()), false);
    if (!found) return std::nullopt;
    return failed(found->user, std::move(found->ip), SshdReport::announcement);
  }
  constexpr std::string_view kTooManyAttempts = "maximum authentication attempts exceeded for ";
  if (starts_with(message, kTooManyAttempts)) {
    auto found = named_user_and_address(message.substr(kTooManyAttempts.size()));
    if (!found) return std::nullopt;
    return failed(found->user, std::move(found->ip), SshdReport::attempts_exceeded);
  }
  if (starts_with(message, "PAM: ")) return pam_line(message.substr(5));
  constexpr std::string_view kRootRefused = "ROOT LOGIN REFUSED FROM ";
  if (starts_with(message, kRootRefused)) {
    auto tail = address_and_port(message.substr(kRootRefused.size()));
    if (!tail || !tail->after.empty()) return std::nullopt;
    return failed("root", std::move(tail->ip), SshdReport::announcement);
  }
  if (starts_with(message, "User ")) return not_allowed_line(message.substr(5));
  for (const std::string_view closed :
       {"Connection closed by authenticating user ", "Connection reset by authenticating user ",
        "Disconnected from authenticating user "}) {
    if (starts_with(message, closed)) return closed_line(message.substr(closed.size()));
  }
  constexpr std::string_view kDropped = "drop connection #";
  if (starts_with(message, kDropped)) return penalty_line(message.substr(kDropped.size()));
  return std::nullopt;
}

}  // namespace service::sources::journal
