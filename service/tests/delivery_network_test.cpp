// Sending for real, to local servers on 127.0.0.1: an SMTP server with STARTTLS (a throw-away certificate the
// sender is told to trust), one without it, a Bot API and an SMS gateway.

#include "deliver/delivery_worker.h"
#include "deliver/senders.h"
#include "detect/anomaly_recorder.h"
#include "support/fake_server.h"
#include "support/open_database.h"
#include "support/temporary_directory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace service;
using namespace service::test_support;
using deliver::SendOutcome;

namespace {

// The bot token contains "secret_token", so later checks can search logs and failure reasons for
// that text.
const store::Contacts kContacts{"ops@example.com", "+15551234567", "123456:ABC-secret_token", "42"};

deliver::OutgoingMessage injected_message() {
  // The host and message each carry a CRLF followed by a Bcc line, and the message also holds a
  // non-ASCII UTF-8 character; the Message-ID checked below is built from this row's id 7 and its
  // time.
  deliver::PendingDelivery row{7,
                               0,
                               1'800'000'000'000,
                               "Failed Login Burst",
                               "web-01\r\nBcc: victim@evil.io",
                               "Failed Login Burst on web-01\r\nBcc: victim@evil.io: 6 failed logins for r\xC3\xB6ot."};
  return deliver::alert_message(row);
}

// Keeps the header block up to and including the CRLF that ends the last header, dropping the
// blank line and the body.
std::string headers_of(const std::string& mail) { return mail.substr(0, mail.find("\r\n\r\n") + 2); }

TEST(EmailDelivery, ArrivesOverStartTlsWithProperHeadersAndInjectedLinesInTheBody) {
  FakeServer smtp("smtp");
  deliver::DeliverySettings settings;
  settings.email = {
      "smtp://127.0.0.1:" + std::to_string(smtp.port()), "quellwatch@example.org", "", "", smtp.certificate(), 10};
  deliver::NetworkSender sender(settings);
  // The sender is told to trust the fake server's own certificate, so STARTTLS can succeed.
  const auto outcome = sender.send(deliver::kEmailChannel, kContacts, injected_message());
  ASSERT_EQ(outcome.kind, SendOutcome::Kind::sent) << outcome.reason;

  const auto received = smtp.wait_for(1);
  ASSERT_EQ(received.size(), 1U);
  EXPECT_TRUE(received[0]["tls"].get<bool>());
  EXPECT_EQ(received[0]["to"], nlohmann::json::array({"ops@example.com"}));  // no Bcc added a recipient
  const std::string mail = received[0]["data"];
  const auto headers = headers_of(mail);
  // In the Subject, the injected CRLF is replaced by one blank, so the would-be Bcc stays inside
  // the subject text instead of becoming a header of its own.
  for (const char* expected : {"\r\nFrom: quellwatch@example.org\r\n", "\r\nTo: ops@example.com\r\n",
                               "\r\nSubject: Quellwatch alert: Failed Login Burst on web-01 Bcc: victim@evil.io\r\n",
                               "\r\nMessage-ID: <1800000000000.alert7@example.org>\r\n",
                               "\r\nContent-Type: text/plain; charset=UTF-8\r\n", "\r\nMIME-Version: 1.0\r\n"}) {
    EXPECT_NE(headers.find(expected), std::string::npos) << expected << "\n" << headers;
  }
  // The Date header must come first, formatted from the row's time in UTC (+0000).
  EXPECT_EQ(headers.rfind("Date: Fri, 15 Jan 2027 08:00:00 +0000\r\n", 0), 0U) << headers;
  EXPECT_EQ(headers.find("\nBcc"), std::string::npos);
  // In the body, the injected line stays as plain text after the blank line, and the non-ASCII
  // bytes arrive quoted-printable encoded as =C3=B6.
  EXPECT_NE(mail.find("\r\n\r\nFailed Login Burst on web-01\r\nBcc: victim@evil.io: 6 failed logins for r=C3=B6ot."),
            std::string::npos)
      << mail;
}

TEST(EmailDelivery, NoTlsMeansNoMail) {
  struct Case {
    const char* name;
    std::vector<std::string> server_options;
    bool trust_certificate;
  };
  const Case cases[] = {
      {"server offers no STARTTLS", {"--no-starttls"}, true},
      {"certificate not trusted", {}, false},
  };
  // Either the server offers no STARTTLS, or the sender is given no certificate to trust it by; in
  // both cases the send must fail with a reason.
  for (const auto& c : cases) {
    FakeServer smtp("smtp", c.server_options);
    deliver::DeliverySettings settings;
    settings.email = {"smtp://127.0.0.1:" + std::to_string(smtp.port()),
                      "quellwatch@example.org",
                      "",
                      "",
                      c.trust_certificate ? smtp.certificate() : "",
                      10};
    deliver::NetworkSender sender(settings);
    const auto outcome = sender.send(deliver::kEmailChannel, kContacts, injected_message());
    EXPECT_NE(outcome.kind, SendOutcome::Kind::sent) << c.name;
    EXPECT_FALSE(outcome.reason.empty()) << c.name;
    // The pause gives any late mail time to arrive before the server's record is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(smtp.received().empty()) << c.name;  // never a plain-text or untrusted send
  }
}

TEST(EmailDelivery, AStoredAddressFromBeforeTheChecksIsNeverUsed) {
  FakeServer smtp("smtp");
  deliver::DeliverySettings settings;
  settings.email = {
      "smtp://127.0.0.1:" + std::to_string(smtp.port()), "quellwatch@example.org", "", "", smtp.certificate(), 10};
  deliver::NetworkSender sender(settings);
  auto contacts = kContacts;
  contacts.email = "ops@x.io\r\nBcc: victim@evil.io";
  // An address holding a CRLF is refused before any connection: give_up rather than retry, and the
  // reason says "unusable" without repeating the address.
  const auto outcome = sender.send(deliver::kEmailChannel, contacts, injected_message());
  EXPECT_EQ(outcome.kind, SendOutcome::Kind::give_up);
  EXPECT_EQ(outcome.reason.find("victim"), std::string::npos);
  EXPECT_NE(outcome.reason.find("unusable"), std::string::npos);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(smtp.received().empty());
}

// The worker on its own thread and the real clock: the Bot API's 429 is waited out, and the token, which is
// part of the request address, is in no log line or reason.
TEST(TelegramDelivery, WaitsOutRetryAfterAndNeverShowsTheToken) {
  // The first request gets a 429 asking for a retry after 1 s; later requests get the fake
  // server's default answer.
  FakeServer api("http", {},
                 {{{"status", 429},
                   {"body",
                    {{"ok", false},
                     {"error_code", 429},
                     {"description", "Too Many Requests: retry after 1"},
                     {"parameters", {{"retry_after", 1}}}}}}});
  TemporaryDirectory directory;
  auto database = open_database(directory.file("telegram.db"));
  must(database->write([](store::Connection& c) {
    store::store_contacts(c, {"", "", kContacts.telegram_bot_token, kContacts.telegram_chat_id});
    detect::record_anomaly(c, {1'800'000'000'000, "web-01", "Failed Login Burst", "*bold* <b>x</b>"}, {true, 0});
  }));
  deliver::DeliverySettings settings;
  // The trailing slash on the base is not doubled: the expected path below starts with a single
  // "/bot".
  settings.telegram.api_base = api.base() + "/";
  deliver::NetworkSender sender(settings);
  std::mutex log_mutex;
  std::vector<std::string> log;
  {
    deliver::DeliveryWorker worker(
        *database, settings, sender,
        [&](const std::string& line) {
          std::lock_guard lock(log_mutex);
          log.push_back(line);
        },
        1);
    worker.start();
    const auto received = api.wait_for(2);
    ASSERT_EQ(received.size(), 2U);
    // The retry comes at least 1 s after the first request, minus 0.05 s of tolerance, honouring
    // retry_after.
    EXPECT_GE(received[1]["at"].get<double>() - received[0]["at"].get<double>(), 0.95);
    for (const auto& request : received) {
      EXPECT_EQ(request["method"], "POST");
      // The token sits in the request path, which is why logs and reasons must never show the
      // path.
      EXPECT_EQ(request["path"], "/bot123456:ABC-secret_token/sendMessage");
      const auto body = nlohmann::json::parse(request["body"].get<std::string>());
      EXPECT_EQ(body["chat_id"], "42");
      EXPECT_FALSE(body.contains("parse_mode"));  // plain text: names from logs cannot break markup
      EXPECT_NE(body["text"].get<std::string>().find("*bold* <b>x</b>"), std::string::npos);
    }
    // Polls up to 100 times, 50 ms apart, until the single delivery row reads sent, so the log is
    // complete before the worker stops.
    for (int i = 0; i < 100; ++i) {
      const auto state = must(database->read([](store::Connection& c) {
        auto q = c.prepare("SELECT state FROM deliveries");
        q.step();
        return q.text(0);
      }));
      if (state == "sent") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    worker.stop();
  }
  std::lock_guard lock(log_mutex);
  ASSERT_GE(log.size(), 2U);
  // The first log line reports the 429 and the last reports the send; no line anywhere holds the
  // token.
  EXPECT_NE(log.front().find("HTTP 429"), std::string::npos) << log.front();
  EXPECT_NE(log.back().find("sent"), std::string::npos) << log.back();
  for (const auto& line : log) EXPECT_EQ(line.find("secret_token"), std::string::npos) << line;
}

TEST(TelegramDelivery, FailureReasonsNeverCarryTheToken) {
  deliver::DeliverySettings settings;
  settings.telegram.api_base = "http://127.0.0.1:1";  // nothing listens there
  settings.telegram.timeout_seconds = 5;
  deliver::NetworkSender sender(settings);
  // A refused connection is a retry, not a give_up, and its reason must name neither the token nor
  // the /bot path that holds it.
  const auto outcome = sender.send(deliver::kTelegramChannel, kContacts, injected_message());
  EXPECT_EQ(outcome.kind, SendOutcome::Kind::retry);
  EXPECT_EQ(outcome.reason.find("secret_token"), std::string::npos) << outcome.reason;
  EXPECT_EQ(outcome.reason.find("/bot"), std::string::npos) << outcome.reason;
}

TEST(SmsDelivery, AGatewaysRefusalInsideA200IsAFailure) {
  // Both answers are HTTP 200; only the JSON status field tells the refusal from the acceptance.
  FakeServer gateway("http", {},
                     {{{"status", 200}, {"body", {{"status", "error"}, {"message", "invalid number"}}}},
                      {{"status", 200}, {"body", {{"status", "ok"}}}}});
  deliver::DeliverySettings settings;
  settings.sms.url = gateway.base() + "/v1/messages";
  settings.sms.auth = deliver::SmsAuth::bearer;
  settings.sms.token = "gateway-key";
  // {number} and {text} are filled into a JSON template; the body parsed below shows the CRLF in
  // the text is escaped, so the JSON stays valid.
  settings.sms.body_template = R"({"to":"{number}","text":"{text}"})";
  // The send counts as sent only when the answer's "status" field equals "ok"; otherwise the
  // reason quotes the field and its value.
  settings.sms.success_json_path = "status";
  settings.sms.success_json_value = "ok";
  deliver::NetworkSender sender(settings);

  const auto refused = sender.send(deliver::kSmsChannel, kContacts, injected_message());
  EXPECT_NE(refused.kind, SendOutcome::Kind::sent);
  EXPECT_NE(refused.reason.find("status = error"), std::string::npos) << refused.reason;
  const auto accepted = sender.send(deliver::kSmsChannel, kContacts, injected_message());
  EXPECT_EQ(accepted.kind, SendOutcome::Kind::sent) << accepted.reason;

  const auto received = gateway.wait_for(2);
  ASSERT_EQ(received.size(), 2U);
  EXPECT_EQ(received[0]["path"], "/v1/messages");
  // SmsAuth::bearer sends the token as an Authorization: Bearer header.
  EXPECT_EQ(received[0]["headers"]["Authorization"], "Bearer gateway-key");
  const auto body = nlohmann::json::parse(received[0]["body"].get<std::string>());  // still valid JSON
  EXPECT_EQ(body["to"], "+15551234567");
  EXPECT_NE(body["text"].get<std::string>().find("web-01\r\nBcc: victim@evil.io"), std::string::npos);
}

}  // namespace
