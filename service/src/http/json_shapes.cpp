/*
 * Builds the JSON bodies the console reads from stored configuration and list pages, and
 * serialises them. ordered_json keeps insertion order, so the order of assignments is the order on
 * the wire. paged_result makes the items/totalCount envelope, which add_changes and
 * add_delivery_states then fill in place by matching each item's "Id".
 */
#include "http/json_shapes.h"

#include "store/utc_time.h"

namespace service::http {
namespace {

// Both configuration shapes share these threshold names; only the contact names differ in case.
void add_thresholds(nlohmann::ordered_json& json, const store::Thresholds& thresholds) {
  json["maxFailedLogins"] = thresholds.max_failed_logins;
  json["maxFileDeletes"] = thresholds.max_file_deletes;
  json["maxFileCreates"] = thresholds.max_file_creates;
  json["maxFileModifies"] = thresholds.max_file_modifies;
}

}  // namespace

nlohmann::ordered_json configuration_for_reading(const store::Configuration& configuration) {
  nlohmann::ordered_json json;
  json["Email"] = configuration.contacts.email;
  json["PhoneNumber"] = configuration.contacts.phone_number;
  json["TelegramBotToken"] = configuration.contacts.telegram_bot_token;
  json["TelegramChatId"] = configuration.contacts.telegram_chat_id;
  add_thresholds(json, configuration.thresholds);
  return json;
}

nlohmann::ordered_json configuration_as_stored(const store::Configuration& configuration) {
  nlohmann::ordered_json json;
  json["email"] = configuration.contacts.email;
  json["phoneNumber"] = configuration.contacts.phone_number;
  json["telegramBotToken"] = configuration.contacts.telegram_bot_token;
  json["telegramChatId"] = configuration.contacts.telegram_chat_id;
  add_thresholds(json, configuration.thresholds);
  return json;
}

nlohmann::ordered_json paged_result(const store::ListTable& table, const store::ListPage& page) {
  auto items = nlohmann::ordered_json::array();
  for (const auto& row : page.rows) {
    nlohmann::ordered_json item;
    item[table.id_wire_name] = row.id;
    item[table.timestamp_wire_name] = row.timestamp;
    // Values are read by column index, so each row needs one value per table column, in column
    // order.
    for (std::size_t i = 0; i < table.columns.size(); ++i) item[table.columns[i].wire_name] = row.values[i];
    items.push_back(std::move(item));
  }
  nlohmann::ordered_json json;
  json["items"] = std::move(items);
  json["totalCount"] = page.total_count;
  return json;
}

void add_changes(nlohmann::ordered_json& page_json, const std::map<std::int64_t, std::string>& changes) {
  for (auto& item : page_json["items"]) {
    // Each item must carry a numeric "Id"; an item with no stored change is left as it is.
    const auto found = changes.find(item["Id"].get<std::int64_t>());
    if (found == changes.end()) continue;
    auto change = nlohmann::ordered_json::parse(found->second, nullptr, false);
    // A stored change that does not parse to an object is left out rather than failing the page.
    if (change.is_object()) item["Change"] = std::move(change);
  }
}

void add_delivery_states(nlohmann::ordered_json& page_json,
                         const std::map<std::int64_t, deliver::DeliveryState>& states) {
  for (auto& item : page_json["items"]) {
    nlohmann::ordered_json delivery;
    const auto found = states.find(item["Id"].get<std::int64_t>());
    if (found == states.end()) {
      delivery["state"] = "not sent";
    } else {
      delivery["state"] = found->second.state;
      // "at" appears only with a finish time and "reason" only when non-empty, so a queued alert
      // may show only its state.
      if (found->second.finished_ms) delivery["at"] = store::iso_utc_millis(*found->second.finished_ms);
      if (!found->second.reason.empty()) delivery["reason"] = found->second.reason;
    }
    item["Delivery"] = std::move(delivery);
  }
}

nlohmann::ordered_json error_body(const std::string& message) { return {{"error", message}}; }

std::string to_wire(const nlohmann::ordered_json& json) {
  // Compact output without escaping non-ASCII; invalid UTF-8 becomes U+FFFD.
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace service::http
