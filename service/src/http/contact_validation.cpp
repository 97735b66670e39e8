#include "http/contact_validation.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace service::http {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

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

bool is_e164_phone(std::string_view text) {
  if (text.size() < 9 || text.size() > 16 || text.front() != '+') return false;
  return std::all_of(text.begin() + 1, text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

qw::Result<store::Contacts> read_contacts(const std::string& body, ContactsRequest kind) {
  const auto json = nlohmann::json::parse(body, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return qw::fail(kShapeMessage);

  store::Contacts contacts;
  const std::array<std::pair<const char*, std::string*>, 4> members{{{"email", &contacts.email},
                                                                     {"phoneNumber", &contacts.phone_number},
                                                                     {"telegramBotToken", &contacts.telegram_bot_token},
                                                                     {"telegramChatId", &contacts.telegram_chat_id}}};
  for (const auto& [name, target] : members) {
    const auto found = json.find(name);
    if (found == json.end() || !found->is_string()) {
      return qw::fail(std::string(name) + " must be present and be text (empty text when not given). " + kShapeMessage);
    }
    *target = found->get<std::string>();
  }

  if (!contacts.email.empty() && !looks_like_email(contacts.email)) return qw::fail(kInvalidEmailMessage);
  if (!contacts.phone_number.empty() && !is_e164_phone(contacts.phone_number)) return qw::fail(kInvalidPhoneMessage);
  if (contacts.telegram_bot_token.empty() != contacts.telegram_chat_id.empty()) return qw::fail(kTelegramPairMessage);
  if (kind == ContactsRequest::registration && !has_text(contacts.email) && !has_text(contacts.phone_number) &&
      !(has_text(contacts.telegram_bot_token) && has_text(contacts.telegram_chat_id))) {
    return qw::fail(kNoMethodMessage);
  }
  return contacts;
}

}  // namespace service::http
