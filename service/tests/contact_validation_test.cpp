#include "http/contact_validation.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace service::http;

TEST(ContactValidation, EmailCheckMatchesTheConsolesPattern) {
  struct Case {
    const char* text;
    bool accepted;
  };
  const Case cases[] = {
      {"alice@example.com", true},
      {"a@b.c", true},
      {"  alice@example.com  ", true},         // unanchored: surrounding blanks are fine
      {"see alice@example.com please", true},  // found anywhere
      {"a@b@c.d", true},                       // \S+ may hold another @
      {"a.b@c", false},                        // no dot after the @
      {"alice@example", false},
      {"@example.com", false},        // nothing before the @
      {"alice@.com", false},          // nothing between @ and dot
      {"alice@example.", false},      // nothing after the dot
      {"alice @example.com", false},  // blank right before the @
      {"alice@ example.com", false},
      {"alice@exa mple.com", false},  // the dot is in another run
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(looks_like_email(c.text), c.accepted) << c.text;
}

TEST(ContactValidation, PhoneCheckIsAnchoredE164) {
  struct Case {
    const char* text;
    bool accepted;
  };
  const Case cases[] = {
      {"+1234567", false},           // 7 digits
      {"+12345678", true},           // 8
      {"+123456789012345", true},    // 15
      {"+1234567890123456", false},  // 16
      {"15551234567", false},        // no plus
      {"+1 5551234567", false},     {"+1-555-123-4567", false}, {" +15551234567", false},
      {"+15551234567 ", false},     {"+15551234567\n", false},  {"+", false},
      {"++15551234567", false},     {"+١٢٣٤٥٦٧٨٩", false},  // only ASCII digits count
  };
  for (const auto& c : cases) EXPECT_EQ(is_e164_phone(c.text), c.accepted) << c.text;
}

namespace {

std::string body(const char* email, const char* phone, const char* token, const char* chat) {
  return nlohmann::json{{"phoneNumber", phone}, {"email", email}, {"telegramBotToken", token}, {"telegramChatId", chat}}
      .dump();
}

std::string refusal(const std::string& text, ContactsRequest kind) {
  const auto result = read_contacts(text, kind);
  return result ? "" : result.error().message;
}

}  // namespace

TEST(ContactValidation, RefusesEveryMalformedBodyWithAMessage) {
  const std::string shape_problem[] = {
      "",
      "not json",
      "[]",
      "null",
      "\"text\"",
      R"({"email": "a@b.c", "phoneNumber": "", "telegramBotToken": ""})",                  // one missing
      R"({"email": 5, "phoneNumber": "", "telegramBotToken": "", "telegramChatId": ""})",  // not text
      R"({"email": null, "phoneNumber": "", "telegramBotToken": "", "telegramChatId": ""})",
      R"({"email": ["a@b.c"], "phoneNumber": "", "telegramBotToken": "", "telegramChatId": ""})",
  };
  for (const auto& text : shape_problem) {
    for (auto kind : {ContactsRequest::registration, ContactsRequest::update}) {
      EXPECT_NE(refusal(text, kind), "") << text;
    }
  }
  EXPECT_NE(refusal(R"({"email": 5, "phoneNumber": "", "telegramBotToken": "", "telegramChatId": ""})",
                    ContactsRequest::update)
                .find("email"),
            std::string::npos);
}

TEST(ContactValidation, AppliesTheContactRulesInOrder) {
  struct Case {
    std::string body;
    ContactsRequest kind;
    std::string expected;  // empty: accepted
  };
  const auto post = ContactsRequest::registration;
  const auto put = ContactsRequest::update;
  const Case cases[] = {
      {body("alice@example.com", "", "", ""), post, ""},
      {body("", "+15551234567", "", ""), post, ""},
      {body("", "", "123456:ABC", "987"), post, ""},
      {body("", "", "", ""), put, ""},                         // an update may clear everything
      {body("", "", "", ""), post, kNoMethodMessage},          // a registration may not
      {body("   ", "", "", ""), post, kInvalidEmailMessage},   // blanks are checked, and are no address
      {body("", "", " ", " "), post, kNoMethodMessage},        // nor a Telegram pair
      {body("bad", "+1", "", ""), put, kInvalidEmailMessage},  // only the first problem is reported
      {body("", "+1", "", ""), put, kInvalidPhoneMessage},
      {body(" ", "", "", ""), put, kInvalidEmailMessage},  // non-empty, so it is checked
      {body("", "", "token", ""), put, kTelegramPairMessage},
      {body("", "", "", "chat"), put, kTelegramPairMessage},
      {body("a@b.c", "", "token", ""), post, kTelegramPairMessage},
      {body("", "", " ", ""), put, kTelegramPairMessage},  // a blank counts as given
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.body, c.kind), c.expected) << c.body;
}

TEST(ContactValidation, KeepsValuesAsSentAndIgnoresThresholds) {
  const auto result = read_contacts(
      R"({"email": " a@b.c ", "phoneNumber": "+15551234567", "telegramBotToken": "t", "telegramChatId": "c",
            "maxFailedLogins": 1, "unknown": true})",
      ContactsRequest::update);
  const auto& contacts = result.value();
  EXPECT_EQ(contacts.email, " a@b.c ");
  EXPECT_EQ(contacts.phone_number, "+15551234567");
  EXPECT_EQ(contacts.telegram_bot_token, "t");
  EXPECT_EQ(contacts.telegram_chat_id, "c");
}
