// The pure parts of delivery: the settings section, the mail message, the SMS gateway's template and answer.

#include "deliver/delivery_settings.h"
#include "deliver/mail_message.h"
#include "deliver/senders.h"

#include <gtest/gtest.h>

using namespace service::deliver;

namespace {

std::string refusal(const std::string& json) {
  const auto parsed = parse_delivery_settings(nlohmann::json::parse(json));
  return parsed ? "" : parsed.error().message;
}

}  // namespace

TEST(DeliverySettings, DefaultsAndRefusalsNamingTheKeyPath) {
  const auto defaults = parse_delivery_settings(nlohmann::json::object());
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->telegram.api_base, "https://api.telegram.org");
  EXPECT_TRUE(defaults->email.server.empty());
  EXPECT_TRUE(defaults->sms.url.empty());

  struct Case {
    const char* json;
    const char* refusal;  // empty: taken
  };
  const Case cases[] = {
      {R"({"email": {"server": "smtps://mail.example.org:465", "sender": "qw@example.org"}})", ""},
      {R"({"sms": {"url": "https://sms.example/send", "auth": "bearer", "token": "t",
                   "success": {"jsonPath": "result.status", "jsonValue": "queued"}}})",
       ""},
      {R"({"colour": 1})", "delivery.colour: unknown key"},
      {R"({"email": {"server": "smtp://x", "sender": "a@b.c", "passwd": "x"}})", "delivery.email.passwd: unknown key"},
      {R"({"email": {"server": "http://mail.example.org"}})", "delivery.email.server: must start with smtp://"},
      {R"({"email": {"server": "smtp://mail.example.org"}})", "delivery.email.sender: must be given"},
      {R"({"email": {"sender": "a@b.c\r\nBcc: x@y.z"}})", "delivery.email.sender: must not hold line breaks"},
      {R"({"email": "smtp://x"})", "delivery.email: must be an object"},
      {R"({"telegram": {"apiBase": "ftp://x"}})", "delivery.telegram.apiBase: must be an address starting with"},
      {R"({"sms": {"method": "DELETE"}})", "delivery.sms.method: must be POST, PUT or GET"},
      {R"({"sms": {"auth": "header"}})", "delivery.sms.header: must name the header"},
      {R"({"sms": {"success": {"statusMin": 99}}})", "delivery.sms.success.statusMin: must be a whole number from 100"},
      {R"({"sms": {"success": {"unknown": 1}}})", "delivery.sms.success.unknown: unknown key"},
      {R"({"rateLimit": {"maxMessages": 0}})", "delivery.rateLimit.maxMessages: must be a whole number from 1"},
      {R"({"retry": {"maxAttempts": "3"}})", "delivery.retry.maxAttempts: must be a whole number"},
      {R"({"cooldownSeconds": 1.5})", "delivery.cooldownSeconds: must be a whole number"},
  };
  for (const auto& c : cases) {
    const auto message = refusal(c.json);
    if (std::string(c.refusal).empty()) {
      EXPECT_EQ(message, "") << c.json;
    } else {
      EXPECT_EQ(message.rfind(c.refusal, 0), 0U) << c.json << " -> " << message;
    }
  }
}

TEST(MailMessage, HeadersStayHeadersWhateverTheLogsHold) {
  const std::string host = "web-01\r\nBcc: victim@evil.io";
  const auto mail = compose_mail({"qw@example.org", "ops@example.com", "Failed Login Burst on " + host,
                                  "user root\r\nBcc: victim@evil.io\n.\nlast line", 1'800'000'000'000, "alert7"});
  const auto end_of_headers = mail.find("\r\n\r\n");
  ASSERT_NE(end_of_headers, std::string::npos);
  const auto headers = mail.substr(0, end_of_headers + 2);
  EXPECT_EQ(headers.find("\nBcc"), std::string::npos);
  EXPECT_NE(headers.find("Subject: Failed Login Burst on web-01 Bcc: victim@evil.io\r\n"), std::string::npos);
  EXPECT_NE(headers.find("Date: Fri, 15 Jan 2027 08:00:00 +0000\r\n"), std::string::npos);
  EXPECT_NE(headers.find("Message-ID: <1800000000000.alert7@example.org>\r\n"), std::string::npos);
  // Every line ends in CRLF, none is longer than SMTP allows, and a lone dot cannot end the DATA phase.
  for (std::size_t at = 0; at < mail.size();) {
    const auto end = mail.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    ASSERT_GT(end, at);
    EXPECT_EQ(mail[end - 1], '\r');
    EXPECT_LE(end - at, 78U);
    EXPECT_NE(mail.substr(at, end - at), ".\r");
    at = end + 1;
  }
  EXPECT_NE(mail.find("user root\r\nBcc: victim@evil.io\r\n=2E\r\nlast line"), std::string::npos);  // in the body
}

TEST(MailMessage, NonAsciiSubjectsAreEncodedWordsAndBodiesQuotedPrintable) {
  EXPECT_EQ(encoded_header_value("Plain"), "Plain");
  EXPECT_EQ(encoded_header_value("Jürgen"), "=?UTF-8?B?SsO8cmdlbg==?=");
  EXPECT_EQ(encoded_header_value("=?UTF-8?B?x?="), "=?UTF-8?B?PT9VVEYtOD9CP3g/PQ==?=");  // looks like one
  const auto long_subject = encoded_header_value(std::string(40, 'x') + "\xC3\xBC" + std::string(40, 'y'));
  for (std::size_t at = 0; at < long_subject.size();) {
    const auto end = std::min(long_subject.find("\r\n ", at), long_subject.size());
    EXPECT_LE(end - at, 75U);
    at = end + 3;
  }
  EXPECT_EQ(valid_utf8("ok\xFF"), "ok\xEF\xBF\xBD");
  EXPECT_EQ(quoted_printable("caf\xC3\xA9 = 1 \nnext"), "caf=C3=A9 =3D 1=20\r\nnext");
}

TEST(SmsGateway, ValuesAreEscapedForTheTemplatesFormat) {
  const std::string text = "Failed \"Login\" on a&b=c\n{number}";
  struct Case {
    std::string content_type;
    std::string pattern;
    std::string expected;
  };
  const Case cases[] = {
      {"application/json", R"({"to":"{number}","msg":"{text}"})",
       R"({"to":"+15551234567","msg":"Failed \"Login\" on a&b=c\n{number}"})"},
      {"application/x-www-form-urlencoded", "to={number}&msg={text}",
       "to=%2B15551234567&msg=Failed%20%22Login%22%20on%20a%26b%3Dc%0A%7Bnumber%7D"},
      {"text/plain", "{number}: {text}", "+15551234567: " + text},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fill_template(c.pattern, "+15551234567", text, template_format(c.content_type)), c.expected)
        << c.content_type;
  }
}

TEST(SmsGateway, AnOrdinaryAnswerCanStillBeARefusal) {
  SmsSettings rules;
  rules.success_json_path = "result.status";
  rules.success_json_value = "queued";
  rules.body_must_not_contain = "error";
  struct Case {
    long status;
    std::string body;
    bool accepted;
  };
  const Case cases[] = {
      {200, R"({"result": {"status": "queued"}})", true},
      {200, R"({"result": {"status": "rejected"}})", false},
      {200, R"({"result": {}})", false},
      {200, R"({"result": {"status": "queued"}, "error": "no credit"})", false},
      {200, "OK", false},  // not JSON
      {202, R"({"result": {"status": "queued"}})", true},
      {302, R"({"result": {"status": "queued"}})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(!gateway_refusal(rules, c.status, c.body), c.accepted) << c.body;
}

TEST(DigestText, NamesTheCountHostsAndSpan) {
  std::vector<PendingDelivery> rows;
  for (int i = 0; i < 12; ++i) rows.push_back({i + 1, 0, 1'000'000 + i * 20'000, "Failed Login Burst", "web-01", "m"});
  const auto text = digest_message(rows, 1'000'000 + 300'000).text;
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "12 more alerts on web-01 in the last 5 minutes: Failed Login Burst \xC3\x97"
            "12");
  rows[3].hostname = "db-02";
  rows[4].hostname = "db-03";
  EXPECT_EQ(digest_message(rows, 1'000'000 + 30'000).subject, "Quellwatch: 12 more alerts on web-01 and 2 other hosts");
}
