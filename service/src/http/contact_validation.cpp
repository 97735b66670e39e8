/*
 * Checks the alert contacts a client sends before they are stored, and checks stored Telegram
 * values before use. read_contacts parses the body, insists on all four text members, refuses
 * control characters, then applies the e-mail, phone and Telegram-pair rules and, for a
 * registration, demands at least one usable method. Each refusal becomes the failed result's
 * message. looks_like_email is the loose pattern test; email_address_problem is the stricter one a
 * mail header needs.
 */
#include "http/contact_validation.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace service::http {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Text made only of blanks counts as not given.
bool has_text(std::string_view value) {
  return std::any_of(value.begin(), value.end(), [](char c) { return !is_space(c); });
}

const char* kShapeMessage =
    "The body must be a JSON object with the text members email, phoneNumber, telegramBotToken and telegramChatId.";

}  // namespace

bool looks_like_email(std::string_view text) {
  // Within each run of non-blank characters: an '@' with something before it, and a '.' after it with
  // something on both sides of the dot.
  std::size_t start = 0;
  while (start < text.size()) {
    while (start < text.size() && is_space(text[start])) ++start;
    std::size_t end = start;
    while (end < text.size() && !is_space(text[end])) ++end;
    const auto run = text.substr(start, end - start);
    const auto at = run.find('@', 1);
    const auto dot = run.size() >= 2 ? run.rfind('.', run.size() - 2) : std::string_view::npos;
    if (at != std::string_view::npos && dot != std::string_view::npos && dot >= at + 2) return true;
    start = end;
  }
  return false;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<std::string> email_address_problem(std::string_view text) {
  // Control characters are refused before trimming, so the trim below can only drop spaces.
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return "it holds a line break or another control character";
  }
  const auto address = trimmed(text);
  for (const char c : address) {
    if (c == ' ') return "it must be one address, without blanks";
    if (std::string_view("<>()[]\\,;:\"").find(c) != std::string_view::npos) {
      return "it must be a plain address such as ops@example.com, without markup, a display name or a list";
    }
  }
  const auto at = address.find('@');
  // Refused when there is no '@', when it comes first, or when a second one follows.
  if (at == std::string_view::npos || at == 0 || address.find('@', at + 1) != std::string_view::npos) {
    return "it must hold exactly one @ with a name before it";
  }
  const auto domain = address.substr(at + 1);
  if (domain.size() < 3 || domain.find('.') == std::string_view::npos || domain.front() == '.' ||
      domain.back() == '.' || domain.find("..") != std::string_view::npos) {
    return "its domain must be a name such as example.com";
  }
  return std::nullopt;
}

std::optional<std::string> telegram_problem(std::string_view token, std::string_view chat_id) {
  // Bot tokens are "<bot id>:<secret>"; the token is part of the request path, so nothing else may pass.
  const auto colon = token.find(':');
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto token_char = [&](char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
  };
  // One or more digits, a colon, then one or more letters, digits, '_' or '-'. A second colon
  // fails because ':' is not a token character.
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == token.size() ||
      !std::all_of(token.begin(), token.begin() + static_cast<std::ptrdiff_t>(colon), is_digit) ||
      !std::all_of(token.begin() + static_cast<std::ptrdiff_t>(colon) + 1, token.end(), token_char)) {
    return "the stored bot token is not of the form 123456:ABC-DEF...";
  }
  auto id = chat_id;
  // Either '@' and at least one token character, or a decimal number with an optional leading '-'
  // such as "-1001234"; an empty id matches neither.
  if (!id.empty() && id.front() == '@') {
    id.remove_prefix(1);
    if (!id.empty() && std::all_of(id.begin(), id.end(), token_char)) return std::nullopt;
  } else {
    if (!id.empty() && id.front() == '-') id.remove_prefix(1);
    if (!id.empty() && std::all_of(id.begin(), id.end(), is_digit)) return std::nullopt;
  }
  return "the stored chat id is neither a number nor an @channel name";
}

bool is_e164_phone(std::string_view text) {
  // Length 9 to 16 is the '+' plus 8 to 15 digits; "+15551234567" has 12.
  if (text.size() < 9 || text.size() > 16 || text.front() != '+') return false;
  return std::all_of(text.begin() + 1, text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

qw::Result<store::Contacts> read_contacts(const std::string& body, ContactsRequest kind) {
  // Malformed JSON comes back discarded instead of throwing, so it becomes a refusal.
  const auto json = nlohmann::json::parse(body, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return qw::fail(kShapeMessage);

  store::Contacts contacts;
  const std::array<std::pair<const char*, std::string*>, 4> members{{{"email", &contacts.email},
                                                                     {"phoneNumber", &contacts.phone_number},
                                                                     {"telegramBotToken", &contacts.telegram_bot_token},
                                                                     {"telegramChatId", &contacts.telegram_chat_id}}};
  for (const auto& [name, target] : members) {
    const auto found = json.find(name);
    // A missing member and one holding null or a number are refused alike.
    if (found == json.end() || !found->is_string()) {
      return qw::fail(std::string(name) + " must be present and be text (empty text when not given). " + kShapeMessage);
    }
    *target = found->get<std::string>();
  }

  // The console's fields cannot produce these; another local program could, and a line break in an address
  // or token would reach a mail header or a request.
  for (const auto* value :
       {&contacts.email, &contacts.phone_number, &contacts.telegram_bot_token, &contacts.telegram_chat_id}) {
    if (std::any_of(value->begin(), value->end(), [](char c) {
          return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7F;
        })) {
      if (value == &contacts.email) break;  // refused below with the e-mail's own message
      return qw::fail(kControlCharacterMessage);
    }
  }
  // Text with no address shape gets the bare message; only text passing the loose test is given a
  // specific reason below.
  if (!contacts.email.empty() && !looks_like_email(contacts.email)) return qw::fail(kInvalidEmailMessage);
  if (!contacts.email.empty()) {
    if (const auto problem = email_address_problem(contacts.email)) {
      return qw::fail(std::string(kInvalidEmailMessage) + ": " + *problem + ".");
    }
  }
  if (!contacts.phone_number.empty() && !is_e164_phone(contacts.phone_number)) return qw::fail(kInvalidPhoneMessage);
  // Both empty means no Telegram; exactly one empty is refused.
  if (contacts.telegram_bot_token.empty() != contacts.telegram_chat_id.empty()) return qw::fail(kTelegramPairMessage);
  // A member made only of blanks is not a method, and Telegram counts only with both members
  // holding text.
  if (kind == ContactsRequest::registration && !has_text(contacts.email) && !has_text(contacts.phone_number) &&
      !(has_text(contacts.telegram_bot_token) && has_text(contacts.telegram_chat_id))) {
    return qw::fail(kNoMethodMessage);
  }
  return contacts;
}

}  // namespace service::http
