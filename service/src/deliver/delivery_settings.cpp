/*
 * Turns the JSON "delivery" section into DeliverySettings, and refuses the whole section at the
 * first problem with a message naming the dotted path of the key at fault. Each known key maps to
 * a Field closure that checks its value and, only when it passes, writes it into the
 * DeliverySettings being built, so keys left out keep the struct's defaults. Nested objects are
 * Fields too, built by object() around read_object. A leading \x01 byte travels with each refusal
 * to tell the outer level that the path is already complete. Checks that tie several keys together
 * run only after the whole tree has been read.
 */
#include "deliver/delivery_settings.h"

#include <functional>
#include <map>

namespace service::deliver {
namespace {

using Json = nlohmann::json;
using Field = std::function<std::optional<std::string>(const Json&)>;  // a reason when the value is refused

// Walks an object: every key must be known; each value is read by its field, which names what is wrong.
std::optional<std::string> read_object(const Json& value, const std::string& path,
                                       const std::map<std::string, Field>& fields) {
  // Every refusal this returns starts with \x01, so the top level strips exactly one byte; a
  // field's own reason never does, and gets the member's path put in front.
  if (!value.is_object()) return "\x01" + path + ": must be an object";
  // Stops at the first refused key in the object's iteration order; keys read before it have
  // already been written into their targets.
  for (const auto& [key, member] : value.items()) {
    const auto field = fields.find(key);
    const std::string member_path = path + "." + key;
    // Example: a "port" key inside delivery.email gives "delivery.email.port: unknown key".
    if (field == fields.end()) return "\x01" + member_path + ": unknown key";
    if (auto refused = field->second(member)) {
      // A nested object's refusal already names its full path (marked by a leading \x01).
      return refused->front() == '\x01' ? *refused : "\x01" + member_path + ": " + *refused;
    }
  }
  return std::nullopt;
}

// The closure holds a reference to target, so target must outlive every call of the Field; in
// parse_delivery_settings every target is a member of s or the local auth. check, when given, runs
// after the control-character test and may refuse with its own reason.
Field text(std::string& target, const std::function<std::optional<std::string>(const std::string&)>& check = {}) {
  return [&target, check](const Json& value) -> std::optional<std::string> {
    if (!value.is_string()) return "must be text";
    const auto text = value.get<std::string>();
    for (unsigned char c : text) {
      // Tab, carriage return and line feed are below 0x20, so they are refused too; bytes from
      // 0x80 up, as in UTF-8 text, pass.
      if (c < 0x20 || c == 0x7f) return "must not hold line breaks or control characters";
    }
    if (check) {
      if (auto refused = check(text)) return refused;
    }
    // Written only after every check passed, so a refused value never reaches the target.
    target = text;
    return std::nullopt;
  };
}

// Accepts only JSON integers within low to high inclusive; 30.0 or "30" are refused. Example with
// 1 and 600: 0 gives "must be a whole number from 1 to 600".
Field whole_number(int& target, int low, int high) {
  return [&target, low, high](const Json& value) -> std::optional<std::string> {
    if (!value.is_number_integer() || value.get<long long>() < low || value.get<long long>() > high) {
      return "must be a whole number from " + std::to_string(low) + " to " + std::to_string(high);
    }
    target = static_cast<int>(value.get<long long>());
    return std::nullopt;
  };
}

std::optional<std::string> web_address(const std::string& text) {
  // Checks only the scheme prefix: rfind from position 0 tests whether text starts with it. An
  // empty text is refused here, so a setting that is empty by default stays empty only when its
  // key is left out.
  if (text.rfind("https://", 0) != 0 && text.rfind("http://", 0) != 0) {
    return "must be an address starting with https:// or http://";
  }
  return std::nullopt;
}

std::optional<std::string> mail_server(const std::string& text) {
  // Unlike web_address, an empty text passes: it keeps e-mail delivery off.
  if (!text.empty() && text.rfind("smtp://", 0) != 0 && text.rfind("smtps://", 0) != 0) {
    return "must start with smtp:// (STARTTLS is then required) or smtps:// (TLS from the start)";
  }
  return std::nullopt;
}

// path must be the full dotted path, since refusals from inside name it as given here rather than
// building it from the parent's.
Field object(const std::string& path, std::map<std::string, Field> fields) {
  return [path, fields = std::move(fields)](const Json& value) -> std::optional<std::string> {
    return read_object(value, path, fields);
  };
}

}  // namespace

// Each map binds a key to a Field writing into s; the maps are only consulted by read_object, so s
// is filled in the order the keys are met.
qw::Result<DeliverySettings> parse_delivery_settings(const nlohmann::json& section) {
  DeliverySettings s;
  // The auth text is read into this local and turned into SmsAuth after the walk; its default
  // matches SmsAuth::none.
  std::string auth = "none";
  const std::map<std::string, Field> email{
      {"server", text(s.email.server, mail_server)},
      {"sender", text(s.email.sender)},
      {"username", text(s.email.username)},
      {"password", text(s.email.password)},
      {"caFile", text(s.email.ca_file)},
      {"timeoutSeconds", whole_number(s.email.timeout_seconds, 1, 600)},
  };
  const std::map<std::string, Field> telegram{
      {"apiBase", text(s.telegram.api_base, web_address)},
      {"caFile", text(s.telegram.ca_file)},
      {"timeoutSeconds", whole_number(s.telegram.timeout_seconds, 1, 600)},
  };
  const std::map<std::string, Field> success{
      {"statusMin", whole_number(s.sms.success_status_min, 100, 599)},
      {"statusMax", whole_number(s.sms.success_status_max, 100, 599)},
      {"jsonPath", text(s.sms.success_json_path)},
      {"jsonValue", text(s.sms.success_json_value)},
      {"bodyMustContain", text(s.sms.body_must_contain)},
      {"bodyMustNotContain", text(s.sms.body_must_not_contain)},
  };
  const std::map<std::string, Field> sms{
      {"url", text(s.sms.url, web_address)},
      {"method", text(s.sms.method,
                      [](const std::string& m) -> std::optional<std::string> {
                        if (m == "POST" || m == "PUT" || m == "GET") return std::nullopt;
                        return "must be POST, PUT or GET";
                      })},
      {"auth", text(auth,
                    [](const std::string& a) -> std::optional<std::string> {
                      if (a == "none" || a == "basic" || a == "bearer" || a == "header") return std::nullopt;
                      return "must be none, basic, bearer or header";
                    })},
      {"username", text(s.sms.username)},
      {"password", text(s.sms.password)},
      {"token", text(s.sms.token)},
      {"header", text(s.sms.header)},
      {"contentType", text(s.sms.content_type)},
      // The template may span lines: only the values put into it are checked for line breaks.
      {"bodyTemplate",
       [&s](const Json& value) -> std::optional<std::string> {
         if (!value.is_string()) return "must be text";
         s.sms.body_template = value.get<std::string>();
         return std::nullopt;
       }},
      {"success", object("delivery.sms.success", success)},
      {"caFile", text(s.sms.ca_file)},
      {"timeoutSeconds", whole_number(s.sms.timeout_seconds, 1, 600)},
  };
  const std::map<std::string, Field> rate{
      {"maxMessages", whole_number(s.rate_limit.max_messages, 1, 100000)},
      {"windowSeconds", whole_number(s.rate_limit.window_seconds, 1, 86400)},
  };
  const std::map<std::string, Field> retry{
      {"firstDelaySeconds", whole_number(s.retry.first_delay_seconds, 1, 3600)},
      {"maxDelaySeconds", whole_number(s.retry.max_delay_seconds, 1, 86400)},
      {"maxAttempts", whole_number(s.retry.max_attempts, 1, 100)},
  };
  // The top level: five nested objects and cooldownSeconds, which, unlike the other limits, may be
  // 0.
  const std::map<std::string, Field> top{
      {"email", object("delivery.email", email)}, {"telegram", object("delivery.telegram", telegram)},
      {"sms", object("delivery.sms", sms)},       {"rateLimit", object("delivery.rateLimit", rate)},
      {"retry", object("delivery.retry", retry)}, {"cooldownSeconds", whole_number(s.cooldown_seconds, 0, 86400)},
  };
  if (auto refused = read_object(section, "delivery", top)) {
    // refused always begins with \x01 here, and substr(1) drops it from the message.
    return qw::fail(refused->substr(1));
  }

  // Only the four accepted texts can reach this, so the final fallback is taken only for "none".
  s.sms.auth = auth == "basic"    ? SmsAuth::basic
               : auth == "bearer" ? SmsAuth::bearer
               : auth == "header" ? SmsAuth::header
                                  : SmsAuth::none;
  // These checks run after the whole section was read because the keys they tie together may come
  // in any order; their messages carry no \x01 and go out as written.
  if (!s.email.server.empty() && s.email.sender.empty()) {
    return qw::fail("delivery.email.sender: must be given when delivery.email.server is");
  }
  // Both or neither: a username without a password is refused, as is a password without a
  // username.
  if (s.email.username.empty() != s.email.password.empty()) {
    return qw::fail("delivery.email.password: username and password go together");
  }
  if (s.sms.auth == SmsAuth::header && s.sms.header.empty()) {
    return qw::fail("delivery.sms.header: must name the header when delivery.sms.auth is header");
  }
  // Both ends are inclusive, so equal values accept a single status.
  if (s.sms.success_status_min > s.sms.success_status_max) {
    return qw::fail("delivery.sms.success.statusMax: must not be below statusMin");
  }
  // The back-off starts at firstDelaySeconds and is capped at maxDelaySeconds, so the cap must not
  // be below the start.
  if (s.retry.first_delay_seconds > s.retry.max_delay_seconds) {
    return qw::fail("delivery.retry.maxDelaySeconds: must not be below firstDelaySeconds");
  }
  return s;
}

// The defaults shown are written out by hand and match the initialisers in delivery_settings.h; a
// changed default must be changed in both places.
std::string delivery_settings_help() {
  return R"(  delivery.email.server         "" (no e-mail)  smtp://host:587 (STARTTLS required) or smtps://host:465
  delivery.email.sender         ""  the From address; needed with a server
  delivery.email.username       ""  SMTP login (with password)
  delivery.email.password       ""
  delivery.email.caFile         ""  trust this CA/certificate file instead of the system's
  delivery.email.timeoutSeconds 30
  delivery.telegram.apiBase     "https://api.telegram.org"  Bot API base address
  delivery.telegram.caFile      ""
  delivery.telegram.timeoutSeconds 30
  delivery.sms.url              "" (no SMS)  the gateway's address
  delivery.sms.method           "POST"  POST, PUT or GET
  delivery.sms.auth             "none"  none, basic (username, password), bearer (token), header (header, token)
  delivery.sms.username, .password, .token, .header   ""
  delivery.sms.contentType      "application/json"  a JSON type JSON-escapes the values, a form type form-encodes them
  delivery.sms.bodyTemplate     "{\"to\":\"{number}\",\"text\":\"{text}\"}"  {number} and {text} are replaced
  delivery.sms.success.statusMin, .statusMax   200, 299  the answer's status must fall in this range
  delivery.sms.success.jsonPath ""  a dotted path that must be present in the JSON answer ...
  delivery.sms.success.jsonValue ""  ... and equal this text when given
  delivery.sms.success.bodyMustContain, .bodyMustNotContain   ""  texts the answer must (not) hold
  delivery.sms.caFile           ""
  delivery.sms.timeoutSeconds   30
  delivery.rateLimit.maxMessages 10   messages per channel within the window; more alerts go out as one digest
  delivery.rateLimit.windowSeconds 300
  delivery.retry.firstDelaySeconds 10  back-off doubles from here, with jitter
  delivery.retry.maxDelaySeconds 1800
  delivery.retry.maxAttempts    10  then the delivery is given up with its last reason
  delivery.cooldownSeconds      300  the same anomaly type on the same host within it raises no second alert
)";
}

}  // namespace service::deliver
