#pragma once
// The JSON the console reads. Letter case differs by message and the console relies on it: GET of the
// configuration names contacts in capitals, the answer to a write names them in lower camel case; event and
// alert items are capitalised, anomaly items and the list envelope lower camel case.

#include "deliver/outbox.h"
#include "store/configuration_store.h"
#include "store/list_query.h"
#include "store/list_table.h"

#include <nlohmann/json.hpp>

#include <string>

namespace service::http {

nlohmann::ordered_json configuration_for_reading(const store::Configuration& configuration);
nlohmann::ordered_json configuration_as_stored(const store::Configuration& configuration);
nlohmann::ordered_json paged_result(const store::ListTable& table, const store::ListPage& page);
// Adds to each alert item its "Delivery": {"state": "queued"|"sending"|"sent"|"failed"|"not sent", "at": when it
// was sent or given up, "reason": why it failed or was last retried}. Alerts without an outbox row (demo
// history, older stores) were never sent.
// Each file event's "Change" member (what the change did), where one is stored.
void add_changes(nlohmann::ordered_json& page_json, const std::map<std::int64_t, std::string>& changes);
void add_delivery_states(nlohmann::ordered_json& page_json,
                         const std::map<std::int64_t, deliver::DeliveryState>& states);
nlohmann::ordered_json error_body(const std::string& message);

// Serialises for the wire; text that is not valid UTF-8 is replaced rather than failing the request.
std::string to_wire(const nlohmann::ordered_json& json);

}  // namespace service::http
