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

// What is stored is later put into a mail header or a request: a stored address is one mailbox and nothing
// else, while every address the console's own e-mail field lets through is still taken.
TEST(ContactValidation, StoredContactsCannotCarryHeadersMarkupOrLists) {
  struct Case {
    std::string email;
    std::string token;
    std::string refused_because;  // empty: stored
  };
  const Case cases[] = {
      {"ops+alerts@mail.example.co.uk", "", ""},
      {"o'brien@example.ie", "", ""},
      {"first.last@sub-domain.example.com", "", ""},
      {"x_y{z}|~@example.com", "", ""},
      {"a@b.c", "", ""},
      {"ops@x.io\r\nBcc: victim@evil.io", "", "line break"},
      {"ops@x.io\n", "", "line break"},
      {"ops@x.io\tcc@y.io", "", "line break or another control character"},
      {"<a href=\"x\">ops@x.io</a>", "", "markup"},
      {"Ops Team <ops@x.io>", "", "blanks"},
      {"<ops@x.io>", "", "markup"},
      {"ops@x.io,other@y.io", "", "list"},
      {"ops@x.io;other@y.io", "", "list"},
      {"see ops@x.io please", "", "blanks"},
      {"a@b@c.d", "", "exactly one @"},
      {"ops@x..io", "", "domain"},
      {"a@b.c", "123:abc\r\nX-Injected: 1", "line breaks"},  // refused before the e-mail is looked at
  };
  for (const auto& c : cases) {
    const auto message =
        refusal(body(c.email.c_str(), "", c.token.c_str(), c.token.empty() ? "" : "42"), ContactsRequest::update);
    if (c.refused_because.empty()) {
      EXPECT_EQ(message, "") << c.email;
    } else {
      EXPECT_NE(message.find(c.refused_because), std::string::npos) << c.email << " -> " << message;
      if (c.token.empty()) EXPECT_EQ(message.rfind(kInvalidEmailMessage, 0), 0U) << message;
    }
  }
}

TEST(ContactValidation, TelegramValuesMustFitABotApiRequest) {
  struct Case {
    const char* token;
    const char* chat_id;
    bool usable;
  };
  const Case cases[] = {
      {"123456:ABC-def_ghi", "987654321", true},
      {"123456:ABC", "-1001234567890", true},  // a group
      {"123456:ABC", "@alerts_channel", true},
      {"123456:ABC/../../x", "1", false},  // would change the request path
      {"123456:ABC?x=1", "1", false},
      {"ABC:123", "1", false},
      {"123456", "1", false},
      {"123456:ABC", "12a", false},
      {"123456:ABC", "@", false},
      {"123456:ABC", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(!telegram_problem(c.token, c.chat_id), c.usable) << c.token << " " << c.chat_id;
}
