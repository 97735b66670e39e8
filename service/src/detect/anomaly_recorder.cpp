#include "detect/anomaly_recorder.h"

#include "store/record_writer.h"

#include <algorithm>
#include <cctype>

namespace service::detect {
namespace {

bool has_text(const std::string& value) {
  return std::any_of(value.begin(), value.end(), [](unsigned char c) { return !std::isspace(c); });
}

}  // namespace

std::vector<store::Alert> alerts_for(const store::Anomaly& anomaly, const store::Contacts& contacts) {
  std::vector<std::string> channels;
  if (has_text(contacts.email)) channels.emplace_back("Email");
  if (has_text(contacts.phone_number)) channels.emplace_back("SMS");
  if (has_text(contacts.telegram_bot_token) && has_text(contacts.telegram_chat_id)) channels.emplace_back("Telegram");

  std::vector<store::Alert> alerts;
  for (const auto& channel : channels) {
    alerts.push_back({anomaly.unix_ms, anomaly.type, channel, anomaly.hostname,
                      anomaly.type + " on " + anomaly.hostname + ": " + anomaly.description +
                          ". Stand-in service: recorded as sent by " + channel + ", nothing was actually sent."});
  }
  return alerts;
}

std::size_t record_anomaly(store::Connection& connection, const store::Anomaly& anomaly) {
  const auto contacts = store::load_configuration(connection).contacts;
  store::insert_anomaly(connection, anomaly);
  const auto alerts = alerts_for(anomaly, contacts);
  for (const auto& alert : alerts) store::insert_alert(connection, alert);
  return alerts.size();
}

}  // namespace service::detect
