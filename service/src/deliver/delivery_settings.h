#pragma once
// The "delivery" section of the service's settings file: how alerts leave the machine. Mail server, sender and
// credentials live here and nowhere else (the console's API carries only the four contacts).

#include <qw/result.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace service::deliver {

struct EmailSettings {
  // smtp://host:port (STARTTLS required) or smtps://host:port (TLS from the start); empty: no e-mail delivery.
  std::string server;
  std::string sender;  // the From address
  std::string username;
  std::string password;
  std::string ca_file;  // trust this certificate file instead of the system's
  int timeout_seconds = 30;
};

struct TelegramSettings {
  std::string api_base = "https://api.telegram.org";
  std::string ca_file;
  int timeout_seconds = 30;
};

enum class SmsAuth { none, basic, bearer, header };

struct SmsSettings {
  std::string url;  // empty: no SMS delivery
  std::string method = "POST";
  SmsAuth auth = SmsAuth::none;
  std::string username;  // basic
  std::string password;  // basic
  std::string token;     // bearer, or the header's value
  std::string header;    // header: its name
  std::string content_type = "application/json";
  std::string body_template = R"({"to":"{number}","text":"{text}"})";
  int success_status_min = 200;
  int success_status_max = 299;
  std::string success_json_path;   // dotted path that must be present in a JSON answer
  std::string success_json_value;  // and, when not empty, equal this (as text)
  std::string body_must_contain;
  std::string body_must_not_contain;
  std::string ca_file;
  int timeout_seconds = 30;
};

struct RateLimit {
  int max_messages = 10;  // per channel within the window; beyond it alerts wait and go out as one digest
  int window_seconds = 300;
};

struct RetrySettings {
  int first_delay_seconds = 10;
  int max_delay_seconds = 1800;
  int max_attempts = 10;
};

struct DeliverySettings {
  EmailSettings email;
  TelegramSettings telegram;
  SmsSettings sms;
  RateLimit rate_limit;
  RetrySettings retry;
  int cooldown_seconds = 300;  // the same anomaly type on the same host within it raises no second alert
};

qw::Result<DeliverySettings> parse_delivery_settings(const nlohmann::json& section);
std::string delivery_settings_help();

}  // namespace service::deliver
