#pragma once
// Reads and checks the alert contacts a client wants stored. The console checks the same things, but any
// local program can call the service, so nothing is stored on the console's word alone.

#include "store/configuration_store.h"

#include <qw/result.h>

#include <optional>
#include <string>
#include <string_view>

namespace service::http {

enum class ContactsRequest {
  registration,  // POST: at least one way of receiving alerts must be given
  update,        // PUT: all four may be empty
};

// The contacts, or a message saying what to change. Thresholds in the body are ignored: the service owns them.
qw::Result<store::Contacts> read_contacts(const std::string& body, ContactsRequest kind);

// `\S+@\S+\.\S+` found anywhere in the text.
bool looks_like_email(std::string_view text);
// Why the text cannot be used as one mailbox to send to (an address a header could carry safely), or nothing.
// Blanks around it are allowed (they are dropped when sending); an address the console's e-mail field accepts
// is never refused.
std::optional<std::string> email_address_problem(std::string_view text);
// Why a Telegram token or chat id cannot go into a Bot API request, or nothing.
std::optional<std::string> telegram_problem(std::string_view token, std::string_view chat_id);
// The text without blanks at either end.
std::string_view trimmed(std::string_view text);

// `^\+\d{8,15}$`: a plus and 8 to 15 ASCII digits, nothing else.
bool is_e164_phone(std::string_view text);

inline constexpr const char* kInvalidEmailMessage = "Invalid email format";
inline constexpr const char* kInvalidPhoneMessage = "Phone must be E.164 (+15551234567)";
inline constexpr const char* kTelegramPairMessage = "Telegram Bot Token and Chat ID must both be provided.";
inline constexpr const char* kControlCharacterMessage =
    "Contacts must not hold line breaks or other control characters.";
inline constexpr const char* kNoMethodMessage = "Please provide at least one alert method: Email, SMS, or Telegram.";

}  // namespace service::http
