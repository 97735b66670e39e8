/*
 * Builds alert and test messages and sends them by mail, the Telegram Bot API or a configured SMS
 * gateway, turning each result into a SendOutcome: sent, retry with an optional wait, or give_up.
 * send picks the channel. Each channel first checks its settings and the stored contact and gives
 * up when they cannot work, then sends and classifies the answer. by_status maps HTTP statuses,
 * and shortened cuts texts to the channel's size.
 */
#include "deliver/senders.h"

#include "deliver/curl_transfer.h"
#include "deliver/mail_message.h"
#include "http/contact_validation.h"
#include "store/utc_time.h"
#include "text/utf8_cut.h"

#include <nlohmann/json.hpp>

namespace service::deliver {
namespace {

using Kind = SendOutcome::Kind;

constexpr std::size_t kTelegramLimit = 4000;  // the Bot API takes 4096 characters
constexpr std::size_t kSmsLimit = 480;        // three concatenated segments
// Between subject and text: "\n\n" on Telegram, ": " in an SMS.
constexpr std::size_t kSeparator = 2;

// At most limit bytes, the ellipsis included.
std::string shortened(const std::string& text, std::size_t limit) {
  // Text within the limit is returned as it is; longer text is cut 3 bytes short of the limit at a
  // character boundary, leaving room for the ellipsis.
  return text.size() <= limit ? text : text::cut_at_character(text, limit - 3);
}

SendOutcome by_status(long status, const std::string& what, std::optional<long> retry_after_seconds) {
  const std::string reason = what + " answered HTTP " + std::to_string(status);
  // A 429 retries, after the Retry-After seconds turned into milliseconds when given; a 5xx
  // retries; any other status, such as 404, gives up.
  if (status == 429) {
    SendOutcome outcome{Kind::retry, reason + " (too many requests)", std::nullopt};
    if (retry_after_seconds) outcome.retry_after_ms = *retry_after_seconds * 1000;
    return outcome;
  }
  if (status >= 500) return {Kind::retry, reason, std::nullopt};
  return {Kind::give_up, reason, std::nullopt};
}

std::string percent_encoded(const std::string& text) {
  static constexpr const char* hex = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Only unreserved URL characters pass unchanged; every other byte becomes % and two uppercase
    // hex digits, so a space becomes %20 and '+' becomes %2B.
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += c;
    } else {
      out += {'%', hex[byte >> 4], hex[byte & 15]};
    }
  }
  return out;
}

std::string json_escaped(const std::string& text) {
  // Dumping a JSON string yields it quoted and escaped, and the outer quotes are cut off. The
  // replace handler substitutes invalid UTF-8 instead of throwing.
  const auto quoted = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return quoted.substr(1, quoted.size() - 2);
}

}  // namespace

OutgoingMessage alert_message(const PendingDelivery& delivery) {
  // The unique part carries the delivery id, so each delivery's mail gets its own Message-ID.
  return {"Quellwatch alert: " + delivery.type + " on " + delivery.hostname,
          delivery.message + "\n\nTime: " + store::iso_utc_millis(delivery.alert_ms), delivery.alert_ms,
          "alert" + std::to_string(delivery.id)};
}

OutgoingMessage test_message(const std::string& hostname, std::int64_t now_ms) {
  return {"Quellwatch test alert from " + hostname,
          "This is a test alert from the Quellwatch monitoring service on " + hostname +
              ". Alerts will reach you here.\n\nTime: " + store::iso_utc_millis(now_ms),
          now_ms, "test" + std::to_string(now_ms)};
}

std::optional<std::size_t> message_size_limit(const std::string& channel) {
  // The separator's 2 bytes are taken off so that subject, separator and text fit together: on
  // Telegram, 4000 - 2 = 3998 bytes for subject and text.
  if (channel == kTelegramChannel) return kTelegramLimit - kSeparator;
  if (channel == kSmsChannel) return kSmsLimit - kSeparator;
  return std::nullopt;
}

TemplateFormat template_format(const std::string& content_type) {
  // Substring checks, json first: "application/json; charset=utf-8" is json, a form type is form,
  // and anything else is filled in without escaping.
  if (content_type.find("json") != std::string::npos) return TemplateFormat::json;
  if (content_type.find("x-www-form-urlencoded") != std::string::npos) return TemplateFormat::form;
  return TemplateFormat::plain;
}

std::string fill_template(const std::string& pattern, const std::string& number, const std::string& text,
                          TemplateFormat format) {
  const auto escape = [format](const std::string& value) {
    switch (format) {
      case TemplateFormat::json:
        return json_escaped(value);
      case TemplateFormat::form:
        return percent_encoded(value);
      case TemplateFormat::plain:
        break;
    }
    return value;
  };
  // One pass, so a value holding "{text}" is never expanded again.
  std::string out;
  for (std::size_t i = 0; i < pattern.size();) {
    // Near the end of pattern, compare uses the shorter remainder, which differs from the
    // placeholder, so a placeholder cut off at the end is copied as plain text.
    if (pattern.compare(i, 8, "{number}") == 0) {
      out += escape(number);
      i += 8;
    } else if (pattern.compare(i, 6, "{text}") == 0) {
      out += escape(text);
      i += 6;
    } else {
      out += pattern[i++];
    }
  }
  return out;
}

std::optional<std::string> gateway_refusal(const SmsSettings& settings, long status, const std::string& body) {
  // A status outside the configured success range is a refusal at once. The JSON path, value and
  // body checks follow in order, and the first one that fails gives the reason.
  if (status < settings.success_status_min || status > settings.success_status_max) {
    return "the SMS gateway answered HTTP " + std::to_string(status);
  }
  if (!settings.success_json_path.empty()) {
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded()) return "the SMS gateway's answer is not JSON";
    const nlohmann::json* node = &json;
    std::size_t start = 0;
    const auto& path = settings.success_json_path;
    // Walks a dotted path one key at a time: "result.status" looks up "result", then "status"
    // inside it, and every step needs an object that holds the key.
    while (start <= path.size()) {
      const auto dot = path.find('.', start);
      const auto key = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
      if (!node->is_object() || !node->contains(key)) {
        return "the SMS gateway's answer has no " + settings.success_json_path;
      }
      node = &(*node)[key];
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    if (!settings.success_json_value.empty()) {
      // Strings are compared by their content, anything else by its JSON text, so a number 0 must
      // be configured as "0" and true as "true".
      const std::string found = node->is_string() ? node->get<std::string>() : node->dump();
      if (found != settings.success_json_value) {
        return "the SMS gateway's answer has " + settings.success_json_path + " = " + shortened(found, 100);
      }
    }
  }
  if (!settings.body_must_contain.empty() && body.find(settings.body_must_contain) == std::string::npos) {
    return "the SMS gateway's answer lacks \"" + settings.body_must_contain + "\"";
  }
  if (!settings.body_must_not_contain.empty() && body.find(settings.body_must_not_contain) != std::string::npos) {
    return "the SMS gateway's answer holds \"" + settings.body_must_not_contain + "\"";
  }
  return std::nullopt;
}

SendOutcome NetworkSender::send(const std::string& channel, const store::Contacts& contacts,
                                const OutgoingMessage& message) {
  if (channel == kEmailChannel) return send_email(contacts, message);
  if (channel == kTelegramChannel) return send_telegram(contacts, message);
  if (channel == kSmsChannel) return send_sms(contacts, message);
  return {Kind::give_up, "unknown channel " + channel, std::nullopt};
}

SendOutcome NetworkSender::send_email(const store::Contacts& contacts, const OutgoingMessage& message) {
  const auto& email = settings_.email;
  // Missing settings or an unusable address cannot improve by retrying, so these cases give up at
  // once.
  if (email.server.empty()) return {Kind::give_up, "e-mail delivery is not set up (delivery.email.server)", {}};
  if (contacts.email.empty()) return {Kind::give_up, "no e-mail address is stored", {}};
  // A value stored before addresses were checked is never used.
  if (const auto problem = http::email_address_problem(contacts.email)) {
    return {Kind::give_up, "the stored e-mail address is unusable: " + *problem, {}};
  }
  const std::string to(http::trimmed(contacts.email));
  const auto mail = compose_mail({email.sender, to, message.subject, message.text, message.unix_ms, message.unique});
  const auto result = smtp_send(
      {email.server, email.username, email.password, email.ca_file, email.sender, to, mail, email.timeout_seconds});
  if (result.accepted) return {Kind::sent, "", std::nullopt};
  const std::string reason = "the mail server did not take the message: " + result.reason;
  // 5xx: the server refuses for good (unknown mailbox, policy); everything else may pass later.
  if (result.reply_code >= 500 && result.reply_code < 600 && !result.tls_failed) return {Kind::give_up, reason, {}};
  return {Kind::retry, reason, std::nullopt};
}

SendOutcome NetworkSender::send_telegram(const store::Contacts& contacts, const OutgoingMessage& message) {
  if (const auto problem = http::telegram_problem(contacts.telegram_bot_token, contacts.telegram_chat_id)) {
    return {Kind::give_up, "Telegram: " + *problem, std::nullopt};
  }
  auto base = settings_.telegram.api_base;
  while (!base.empty() && base.back() == '/') base.pop_back();
  const nlohmann::json body{{"chat_id", contacts.telegram_chat_id},
                            {"text", shortened(message.subject + "\n\n" + message.text, kTelegramLimit)},
                            {"disable_web_page_preview", true}};
  HttpCall call;
  call.url = base + "/bot" + contacts.telegram_bot_token + "/sendMessage";
  call.headers = {"Content-Type: application/json"};
  call.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  call.ca_file = settings_.telegram.ca_file;
  call.timeout_seconds = settings_.telegram.timeout_seconds;
  call.secrets = {contacts.telegram_bot_token, call.url};
  const auto answer = http_call(call);
  if (!answer) return {Kind::retry, "Telegram sendMessage: " + answer.error().message, std::nullopt};
  const auto json = nlohmann::json::parse(answer->body, nullptr, false);
  // Success needs both HTTP 200 and "ok": true; a 200 without it is classed as 502 below, so it
  // retries.
  const bool ok = json.is_object() && json.value("ok", false);
  if (answer->status == 200 && ok) return {Kind::sent, "", std::nullopt};
  std::optional<long> retry_after = answer->retry_after_seconds;
  std::string description;
  if (json.is_object()) {
    // A retry_after in the answer's parameters, when it is an integer, replaces the Retry-After
    // header value.
    if (json.contains("parameters") && json["parameters"].is_object() &&
        json["parameters"].value("retry_after", nlohmann::json()).is_number_integer()) {
      retry_after = json["parameters"]["retry_after"].get<long>();
    }
    if (json.contains("description") && json["description"].is_string()) {
      description = shortened(json["description"].get<std::string>(), 200);
    }
  }
  auto outcome = by_status(answer->status == 200 ? 502 : answer->status, "Telegram sendMessage", retry_after);
  // The description, shortened to 200 bytes, is passed through scrubbed with the bot token before
  // it joins the reason.
  if (!description.empty()) outcome.reason += ": " + scrubbed(description, {contacts.telegram_bot_token});
  return outcome;
}

SendOutcome NetworkSender::send_sms(const store::Contacts& contacts, const OutgoingMessage& message) {
  const auto& sms = settings_.sms;
  if (sms.url.empty()) return {Kind::give_up, "SMS delivery is not set up (delivery.sms.url)", std::nullopt};
  if (!http::is_e164_phone(contacts.phone_number)) {
    return {Kind::give_up, "the stored phone number is not in E.164 form", std::nullopt};
  }
  const std::string text = shortened(message.subject + ": " + message.text, kSmsLimit);
  HttpCall call;
  call.method = sms.method;
  // The URL always uses form encoding for its placeholders. A body is sent only for methods other
  // than GET, escaped according to its content type.
  call.url = fill_template(sms.url, contacts.phone_number, text, TemplateFormat::form);
  if (sms.method != "GET") {
    call.body = fill_template(sms.body_template, contacts.phone_number, text, template_format(sms.content_type));
    call.headers.push_back("Content-Type: " + sms.content_type);
  }
  switch (sms.auth) {
    case SmsAuth::basic:
      call.basic_user = sms.username;
      call.basic_password = sms.password;
      break;
    case SmsAuth::bearer:
      call.headers.push_back("Authorization: Bearer " + sms.token);
      break;
    case SmsAuth::header:
      call.headers.push_back(sms.header + ": " + sms.token);
      break;
    case SmsAuth::none:
      break;
  }
  call.ca_file = sms.ca_file;
  call.timeout_seconds = sms.timeout_seconds;
  call.secrets = {sms.password, sms.token, call.url};
  const auto answer = http_call(call);
  if (!answer) return {Kind::retry, "SMS gateway: " + answer.error().message, std::nullopt};
  // A 429, a 5xx, or a 4xx outside the success range is classed by status. Other statuses, such as
  // a 3xx, reach gateway_refusal, where a status outside the range becomes a retry.
  if (answer->status == 429 || answer->status >= 500 ||
      (answer->status >= 400 && (answer->status < sms.success_status_min || answer->status > sms.success_status_max))) {
    return by_status(answer->status, "the SMS gateway", answer->retry_after_seconds);
  }
  if (const auto refusal = gateway_refusal(sms, answer->status, answer->body)) {
    // A refusal inside an ordinary answer may be passing (a busy gateway); the attempt limit bounds it.
    return {Kind::retry, scrubbed(*refusal, {sms.password, sms.token}), std::nullopt};
  }
  return {Kind::sent, "", std::nullopt};
}

}  // namespace service::deliver
