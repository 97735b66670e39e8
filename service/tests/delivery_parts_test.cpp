// The pure parts of delivery: the settings section, the mail message, the SMS gateway's template and answer, and
// what the next message on a channel carries.

#include "deliver/delivery_settings.h"
#include "deliver/digest.h"
#include "deliver/mail_message.h"
#include "deliver/senders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace service::deliver;

namespace {

// Returns the parse error's message, or an empty string when the settings are accepted, so callers
// can treat an empty result as "taken". The text must be valid JSON, since it goes through
// nlohmann::json::parse first.
std::string refusal(const std::string& json) {
  const auto parsed = parse_delivery_settings(nlohmann::json::parse(json));
  return parsed ? "" : parsed.error().message;
}

}  // namespace

// An empty object must be accepted and give the defaults checked here. Each case below must then
// be either accepted or refused with a message that begins with the dotted key path from
// "delivery." down to the offending key.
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
  // The refused key is not always the one written. For example, {"auth": "header"} is refused at
  // delivery.sms.header, and an email server given without a sender is refused at
  // delivery.email.sender.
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
      // rfind with position 0 only matches at the start, so this is a prefix test. Text after the
      // expected part, such as the list of allowed schemes after "starting with", may vary.
      EXPECT_EQ(message.rfind(c.refusal, 0), 0U) << c.json << " -> " << message;
    }
  }
}

// The host name carries a CRLF followed by a Bcc line. The body carries the same line, plus a lone
// dot line with bare LFs, to show where each ends up.
TEST(MailMessage, HeadersStayHeadersWhateverTheLogsHold) {
  const std::string host = "web-01\r\nBcc: victim@evil.io";
  const auto mail = compose_mail({"qw@example.org", "ops@example.com", "Failed Login Burst on " + host,
                                  "user root\r\nBcc: victim@evil.io\n.\nlast line", 1'800'000'000'000, "alert7"});
  // The first empty line separates headers from body. Keeping the +2 leaves the last header's CRLF
  // in the header text, so the Subject search below can match its line end.
  const auto end_of_headers = mail.find("\r\n\r\n");
  ASSERT_NE(end_of_headers, std::string::npos);
  const auto headers = mail.substr(0, end_of_headers + 2);
  // No "\nBcc" anywhere in the headers means the CRLF in the host did not open a new header line.
  // The next check shows it was folded into a single space instead.
  EXPECT_EQ(headers.find("\nBcc"), std::string::npos);
  EXPECT_NE(headers.find("Subject: Failed Login Burst on web-01 Bcc: victim@evil.io\r\n"), std::string::npos);
  EXPECT_NE(headers.find("Date: Fri, 15 Jan 2027 08:00:00 +0000\r\n"), std::string::npos);
  // The Message-ID is built from the millisecond time, the alert id and the domain of the sender
  // address.
  EXPECT_NE(headers.find("Message-ID: <1800000000000.alert7@example.org>\r\n"), std::string::npos);
  // Every line ends in CRLF, none is longer than SMTP allows, and a lone dot cannot end the DATA phase.
  for (std::size_t at = 0; at < mail.size();) {
    // This walks the whole message one line at a time. The ASSERT stops the test if the last line
    // lacks its LF, so the message must end in CRLF.
    const auto end = mail.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    ASSERT_GT(end, at);
    EXPECT_EQ(mail[end - 1], '\r');
    // end - at counts the CR as well, so 78 allows at most 77 visible characters per line.
    EXPECT_LE(end - at, 78U);
    // ".\r" is a line holding only a dot, which would end SMTP's DATA phase early.
    EXPECT_NE(mail.substr(at, end - at), ".\r");
    at = end + 1;
  }
  // The Bcc line survives as plain text because it sits past the header break. Bare LFs became
  // CRLF, and the lone dot was written as quoted-printable =2E.
  EXPECT_NE(mail.find("user root\r\nBcc: victim@evil.io\r\n=2E\r\nlast line"), std::string::npos);  // in the body
}

// Plain ASCII passes through unchanged. Non-ASCII text becomes a base64 UTF-8 encoded word. Text
// that merely looks like an encoded word is encoded too, so a mail reader cannot take it as one.
TEST(MailMessage, NonAsciiSubjectsAreEncodedWordsAndBodiesQuotedPrintable) {
  EXPECT_EQ(encoded_header_value("Plain"), "Plain");
  EXPECT_EQ(encoded_header_value("Jürgen"), "=?UTF-8?B?SsO8cmdlbg==?=");
  EXPECT_EQ(encoded_header_value("=?UTF-8?B?x?="), "=?UTF-8?B?PT9VVEYtOD9CP3g/PQ==?=");  // looks like one
  // 40 ASCII bytes, a two-byte UTF-8 character and 40 more bytes make one encoded word too long
  // for a single line. It must be folded into pieces joined by CRLF and a space.
  const auto long_subject = encoded_header_value(std::string(40, 'x') + "\xC3\xBC" + std::string(40, 'y'));
  for (std::size_t at = 0; at < long_subject.size();) {
    // When no fold remains, find returns npos and min clamps it to the size, so the last piece is
    // measured too. Adding 3 skips the CRLF and space, and after the last piece it pushes at past
    // the end, which stops the loop.
    const auto end = std::min(long_subject.find("\r\n ", at), long_subject.size());
    // 75 is the length limit for one encoded word.
    EXPECT_LE(end - at, 75U);
    at = end + 3;
  }
  // The invalid byte 0xFF is replaced by U+FFFD, the UTF-8 sequence EF BF BD, rather than dropped.
  EXPECT_EQ(valid_utf8("ok\xFF"), "ok\xEF\xBF\xBD");
  // Non-ASCII bytes become =XX, '=' becomes =3D, and a space just before a line break becomes =20
  // so it is not lost as trailing whitespace. The bare LF becomes CRLF.
  EXPECT_EQ(quoted_printable("caf\xC3\xA9 = 1 \nnext"), "caf=C3=A9 =3D 1=20\r\nnext");
}

// The escaping is chosen from the content type. JSON escapes the quotes and the newline, form
// encoding percent-encodes even '+' and the braces, and plain text is left as is. The "{number}"
// inside the text is not expanded again in any format.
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

// A 2xx status alone is not enough. The value at the JSON path must equal "queued" and the body
// must not contain "error", so the fourth case fails on its "error" key alone. A non-JSON body
// fails because the path cannot be found, and 302 fails even with the right body.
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
  // gateway_refusal yields something that tests false when the answer is accepted.
  for (const auto& c : cases) EXPECT_EQ(!gateway_refusal(rules, c.status, c.body), c.accepted) << c.body;
}

namespace {

// Every row made by add_rows is stamped between 290 s and about 170 s before this time, so all of
// them fall inside the "last 5 minutes" named in digest subjects.
constexpr std::int64_t kNow = 1'800'000'300'000;

// n alerts of one host and type, a second apart, ids following on from rows already there.
void add_rows(std::vector<PendingDelivery>& rows, const std::string& host, const std::string& type, int n) {
  for (int i = 0; i < n; ++i) {
    // The id is the row's position plus one, so ids are unique within a vector and each row is one
    // second later than the one before.
    const auto id = static_cast<std::int64_t>(rows.size()) + 1;
    rows.push_back({id, 0, kNow - 290'000 + id * 1000, type, host, type + " on " + host + ": details."});
  }
}

// Returns the text up to the first blank line. If there is no blank line, npos makes substr return
// the whole text.
std::string summary_of(const OutgoingMessage& message) { return message.text.substr(0, message.text.find("\n\n")); }

}  // namespace

// next_batch receives the due rows, the number of messages still allowed, a callable giving the
// hosts already named, an optional size limit and the current time. With enough budget the oldest
// alert goes alone. With one message left, everything is folded into a digest. A host not yet
// named is marked "(new)", and with budget to spare its alert goes out alone first. Hosts are
// listed fewest alerts first, and a host's types most frequent first.
TEST(NextBatch, AlertsGoAloneWhileTheWindowAllowsAndDigestsNameEveryHostWithCounts) {
  std::vector<PendingDelivery> storm;
  add_rows(storm, "noise-01", "Failed Login Burst", 50);
  add_rows(storm, "db-01", "Suspicious Login Location", 1);
  std::vector<PendingDelivery> one_host;
  add_rows(one_host, "web-01", "Mass File Deletion", 3);
  add_rows(one_host, "web-01", "Failed Login Burst", 2);
  struct Case {
    const char* name;
    // A reference into storm or one_host, which both outlive the cases array.
    const std::vector<PendingDelivery>& due;
    std::int64_t budget;
    std::set<std::string> named;
    std::size_t covered;
    std::string subject;
    std::string summary;  // the digest's text before its detail lines
  };
  const Case cases[] = {
      {"room for each: the oldest alone", one_host, 5, {}, 1, "Quellwatch alert: Mass File Deletion on web-01", ""},
      {"one message left: a digest naming the quiet host first",
       storm,
       1,
       {"noise-01"},
       51,
       "Quellwatch: 51 alerts on 2 hosts in the last 5 minutes",
       "db-01 (new): 1 Suspicious Login Location\nnoise-01: 50 Failed Login Burst"},
      {"two left: the new host's alert alone, the digest after it",
       storm,
       2,
       {"noise-01"},
       1,
       "Quellwatch alert: Suspicious Login Location on db-01",
       ""},
      {"no new host: one digest, fewest alerts first",
       storm,
       2,
       {"noise-01", "db-01"},
       51,
       "Quellwatch: 51 alerts on 2 hosts in the last 5 minutes",
       "db-01: 1 Suspicious Login Location\nnoise-01: 50 Failed Login Burst"},
      {"one host, two types: the most frequent first",
       one_host,
       1,
       {},
       5,
       "Quellwatch: 5 alerts on web-01 in the last 5 minutes",
       "web-01 (new): 3 Mass File Deletion, 2 Failed Login Burst"},
  };
  for (const auto& c : cases) {
    const auto batch = next_batch(
        c.due, c.budget, [&] { return c.named; }, std::nullopt, kNow);
    EXPECT_EQ(batch.rows.size(), c.covered) << c.name;
    EXPECT_EQ(batch.message.subject, c.subject) << c.name;
    // Cases where a single alert goes alone leave summary empty, so the summary check is skipped
    // for them.
    if (!c.summary.empty()) EXPECT_EQ(summary_of(batch.message), c.summary) << c.name;
  }
  // A digest by mail lists the first 50 alerts and says how many more there are.
  const auto mail = next_batch(
                        storm, 1, [] { return std::set<std::string>{"noise-01"}; }, std::nullopt, kNow)
                        .message.text;
  // With no size limit, as for email, 51 rows give 50 detail lines and one line saying how many
  // more there are.
  EXPECT_NE(mail.find("Failed Login Burst on noise-01: details."), std::string::npos);
  EXPECT_NE(mail.find("\n\xE2\x80\xA6 and 1 more; the console's alert history lists them all."), std::string::npos)
      << mail;
}

// More hosts than an SMS can name: each message names as many whole hosts as fit, the rest stay queued for the
// next, and in the end every host is named and every alert covered once.
TEST(NextBatch, ADigestTooLongForItsChannelIsSplitWithoutDroppingAName) {
  // 40 hosts with 3 alerts each plus one db-01 alert make the 121 rows counted at the end.
  std::vector<PendingDelivery> due;
  for (int i = 1; i <= 40; ++i) add_rows(due, "noise-" + std::to_string(100 + i), "Failed Login Burst", 3);
  add_rows(due, "db-01", "Suspicious Login Location", 1);
  // SMS has a size limit and email has none, so only the SMS limit is passed to next_batch.
  const auto limit = message_size_limit(kSmsChannel);
  ASSERT_TRUE(limit);
  EXPECT_FALSE(message_size_limit(kEmailChannel));

  std::set<std::string> named;
  std::set<std::int64_t> covered;
  std::vector<OutgoingMessage> messages;
  // Each round sends a one-message digest and drops the rows it covered, as the outbox would. The
  // cap of 100 messages ends the loop if rows never drain.
  while (!due.empty() && messages.size() < 100) {
    const auto batch = next_batch(
        due, 1, [&] { return named; }, limit, kNow);
    messages.push_back(batch.message);
    EXPECT_LE(batch.message.subject.size() + batch.message.text.size(), *limit) << batch.message.text;
    std::set<std::int64_t> ids;
    for (const auto& row : batch.rows) {
      EXPECT_TRUE(covered.insert(row.id).second) << "alert " << row.id << " covered twice";
      ids.insert(row.id);
      named.insert(row.hostname);
    }
    // Only covered ids are removed, so rows a message could not fit stay due for the next round.
    std::erase_if(due, [&](const PendingDelivery& row) { return ids.contains(row.id); });
  }
  EXPECT_GT(messages.size(), 1U);
  EXPECT_EQ(covered.size(), 121U);
  // All hosts start unnamed, and db-01, with the fewest alerts, comes first.
  EXPECT_EQ(messages.front().text.rfind("db-01 (new): 1 Suspicious Login Location\n", 0), 0U) << messages.front().text;
  for (std::size_t i = 0; i + 1 < messages.size(); ++i) {
    // Every message except the last must announce that more hosts follow.
    EXPECT_NE(messages[i].text.find("More hosts follow in the next message."), std::string::npos) << i;
  }
  // Each host's line appears in exactly one message, so no host is split across messages or
  // dropped.
  for (int i = 1; i <= 40; ++i) {
    const auto host = "noise-" + std::to_string(100 + i) + " (new): 3 Failed Login Burst";
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [&](const OutgoingMessage& m) { return m.text.find(host) != std::string::npos; }),
              1)
        << host;
  }
}
