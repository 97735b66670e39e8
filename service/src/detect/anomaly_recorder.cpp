/*
 * Stores an anomaly and fans it out into one alert per contact channel that is filled in at that
 * moment, queuing each alert's delivery when the rules ask for delivery. All three public record
 * functions go through record, which settles the cool-down before inserting anything. alerts_for
 * builds the alert rows and can also be called on its own. The default rules sit in a file-level
 * variable; set_default_recording_rules writes it and the two-argument calls read it.
 */
#include "detect/anomaly_recorder.h"

#include "deliver/outbox.h"
#include "store/record_writer.h"

#include <algorithm>
#include <cctype>

namespace service::detect {
namespace {

bool has_text(const std::string& value) {
  // A contact made only of whitespace counts as not set.
  return std::any_of(value.begin(), value.end(), [](unsigned char c) { return !std::isspace(c); });
}

RecordingRules default_rules;

RecordedAnomaly record(store::Connection& connection, const store::Anomaly& anomaly, const RecordingRules& rules) {
  // The contacts are read through the caller's connection, so a change made earlier in the same
  // transaction is seen.
  const auto contacts = store::load_configuration(connection).contacts;
  // Checked before this anomaly's own rows exist. A cool-down of 0 alerts on every anomaly.
  const bool repeated =
      rules.deliver && rules.cooldown_ms > 0 &&
      deliver::alerted_since(connection, anomaly.hostname, anomaly.type, anomaly.unix_ms - rules.cooldown_ms);
  const auto id = store::insert_anomaly(connection, anomaly);
  // A repeat still stores the anomaly, but it adds no alerts and reports zero.
  if (repeated) return {id, 0};
  const auto alerts = alerts_for(anomaly, contacts, rules);
  for (const auto& alert : alerts) {
    const auto alert_id = store::insert_alert(connection, alert);
    if (rules.deliver) {
      // Each queued delivery refers to the id its alert row was just given, so the two rows are
      // committed or rolled back together with the caller's transaction.
      deliver::add_delivery(connection, alert_id, alert.channel, alert.hostname, alert.type, anomaly.unix_ms);
    }
  }
  return {id, alerts.size()};
}

}  // namespace

void set_default_recording_rules(const RecordingRules& rules) { default_rules = rules; }

std::vector<store::Alert> alerts_for(const store::Anomaly& anomaly, const store::Contacts& contacts,
                                     const RecordingRules& rules) {
  std::vector<std::string> channels;
  if (has_text(contacts.email)) channels.emplace_back(deliver::kEmailChannel);
  if (has_text(contacts.phone_number)) channels.emplace_back(deliver::kSmsChannel);
  // Telegram needs both the token and the chat id; either one alone adds no channel.
  if (has_text(contacts.telegram_bot_token) && has_text(contacts.telegram_chat_id)) {
    channels.emplace_back(deliver::kTelegramChannel);
  }

  std::vector<store::Alert> alerts;
  for (const auto& channel : channels) {
    // The text reads "TYPE on HOST: DESCRIPTION." with one alert per channel. History adds " Demo
    // history: not sent." to the end.
    alerts.push_back({anomaly.unix_ms, anomaly.type, channel, anomaly.hostname,
                      anomaly.type + " on " + anomaly.hostname + ": " + anomaly.description + "." +
                          (rules.deliver ? "" : " Demo history: not sent.")});
  }
  return alerts;
}

std::size_t record_anomaly(store::Connection& connection, const store::Anomaly& anomaly) {
  return record_anomaly(connection, anomaly, default_rules);
}

std::size_t record_anomaly(store::Connection& connection, const store::Anomaly& anomaly, const RecordingRules& rules) {
  return record(connection, anomaly, rules).alerts;
}

RecordedAnomaly record_anomaly_with_id(store::Connection& connection, const store::Anomaly& anomaly) {
  return record(connection, anomaly, default_rules);
}

}  // namespace service::detect
