// A settings file holds delivery credentials: its errors say where (key path, line, column) and what, and never
// show a secret's value, whether the file is not JSON or a value is wrong.

#include "settings/service_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace service {
namespace {

// Every secret of the file, each placed where a slip in the file puts the parser's error inside or beside it.
const std::vector<std::string> kSecrets{"hunter2-smtp", "sms-basic-S3CRET", "bearer-T0KEN"};

std::string settings_file(const std::string& smtp_password, const std::string& after_password,
                          const std::string& sms_token) {
  return "{\n"
         "  \"delivery\": {\n"
         "    \"email\": {\"server\": \"smtps://mail.example.org:465\", \"sender\": \"qw@example.org\",\n"
         "      \"username\": \"qw\",\n"
         "      \"password\": " +
         smtp_password + after_password +
         "\n"
         "      \"timeoutSeconds\": 30},\n"
         "    \"sms\": {\"url\": \"https://sms.example/v1\", \"auth\": \"basic\", \"username\": \"u\",\n"
         "      \"password\": \"sms-basic-S3CRET\",\n"
         "      \"token\": " +
         sms_token +
         "}\n"
         "  }\n"
         "}\n";
}

struct Case {
  const char* name;
  std::string text;
  std::vector<std::string> says;  // in the message, in this order
};

TEST(SettingsErrorText, NamesWhereAndWhatButNeverASecret) {
  const std::vector<Case> cases{
      {"the password's closing quote forgotten",
       settings_file("\"hunter2-smtp,", "", "\"bearer-T0KEN\""),
       {"settings: not valid JSON at line 5, column", "near delivery.email.password",
        "invalid string: control character U+000A (LF) must be escaped"}},
      {"a comma missing after the password",
       settings_file("\"hunter2-smtp\"", "", "\"bearer-T0KEN\""),
       {"settings: not valid JSON at line 6, column 22, near delivery.email.password",
        "unexpected string literal; expected '}'"}},
      {"a bad escape in the password",
       settings_file("\"hunter2-smtp\\q\"", ",", "\"bearer-T0KEN\""),
       {"settings: not valid JSON at line 5", "near delivery.email.password", "forbidden character after backslash"}},
      {"the token not quoted",
       settings_file("\"hunter2-smtp\"", ",", "bearer-T0KEN"),
       {"settings: not valid JSON at line 9", "near delivery.sms.token", "invalid literal"}},
      {"the token's closing quote forgotten at the end of the file",
       settings_file("\"hunter2-smtp\"", ",", "\"bearer-T0KEN"),
       {"settings: not valid JSON at line 9", "near delivery.sms.token", "control character U+000A (LF)"}},
      {"the password as a number",
       settings_file("1234567", ",", "\"bearer-T0KEN\""),
       {"settings: delivery.email.password: must be text (line 5)"}},
      {"the token as a list",
       settings_file("\"hunter2-smtp\"", ",", "[\"bearer-T0KEN\"]"),
       {"settings: delivery.sms.token: must be text (line 9)"}},
      {"a control character in the password",
       settings_file("\"hunter2-smtp\\u0007\"", ",", "\"bearer-T0KEN\""),
       {"settings: delivery.email.password: must not hold line breaks or control characters (line 5)"}},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_service_settings(c.text);
    ASSERT_FALSE(parsed) << c.name;
    const auto& message = parsed.error().message;
    std::size_t from = 0;
    for (const auto& part : c.says) {
      const auto at = message.find(part, from);
      EXPECT_NE(at, std::string::npos) << c.name << ": no \"" << part << "\" in: " << message;
      if (at != std::string::npos) from = at + part.size();
    }
    for (const auto& secret : kSecrets) {
      // Not the secret, nor any recognisable piece of it.
      bool shown = false;
      for (std::size_t start = 0; start + 4 <= secret.size(); ++start) {
        shown = shown || message.find(secret.substr(start, 4)) != std::string::npos;
      }
      EXPECT_FALSE(shown) << c.name << ": a piece of " << secret << " in: " << message;
    }
  }
}

TEST(SettingsErrorText, OtherRefusalsNameTheirLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"{\n  \"journal\": {\n    \"historyDays\": -1}}",
       "settings: journal.historyDays: must be a whole number from 0 to 3650 (line 3)"},
      {"{\"journal\": {\"directories\": [\n  \"/var/log/journal\",\n  \"relative\"]}}",
       "settings: journal.directories[1]: must be an absolute directory path (line 3)"},
      {"{\n\n\"jornal\": {}}", "settings: jornal: unknown key (line 3)"},
      // A key given twice: the parser keeps the last one, and so does the line.
      {"{\"access\": {\"group\": \"ops\",\n \"group\": \"\"}}",
       "settings: access.group: must be non-empty text (line 2)"},
      // Beyond what a 64-bit integer holds: refused, not converted.
      {"{\"detection\": {\n\"windowSeconds\": 1e300}}",
       "settings: detection.windowSeconds: must be a whole number from 10 to 86400 (line 2)"},
      {"{\"detection\": {\n\"windowSeconds\": 18446744073709551615}}",
       "settings: detection.windowSeconds: must be a whole number from 10 to 86400 (line 2)"},
  };
  for (const auto& [text, expected] : cases) {
    const auto parsed = parse_service_settings(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().message, expected) << text;
  }
}

}  // namespace
}  // namespace service
