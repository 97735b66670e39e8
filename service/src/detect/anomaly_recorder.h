#pragma once
// Records an anomaly and, for each contact channel configured at that moment, an alert marked as sent.
// The stand-in delivers nothing; each alert's message says so.

#include "store/configuration_store.h"
#include "store/records.h"
#include "store/sqlite_connection.h"

#include <vector>

namespace service::detect {

std::vector<store::Alert> alerts_for(const store::Anomaly& anomaly, const store::Contacts& contacts);

// Call inside a transaction, so the anomaly never stands without its alerts. Returns how many alerts were
// recorded.
std::size_t record_anomaly(store::Connection& connection, const store::Anomaly& anomaly);

}  // namespace service::detect
