#pragma once
// Records an anomaly and, for each contact channel configured at that moment, an alert with its delivery row
// in the outbox (deliver/outbox.h), all in the caller's transaction: an alert is never stored without the
// means to send it, nor queued without being stored.

#include "store/configuration_store.h"
#include "store/records.h"
#include "store/sqlite_connection.h"

#include <cstdint>
#include <vector>

namespace service::detect {

struct RecordingRules {
  // false for history (demo seeding): the alerts are recorded as never sent and nothing is queued.
  bool deliver = true;
  // Another anomaly of the same type on the same host within this time raises no new alert.
  std::int64_t cooldown_ms = 300'000;
};

// The rules the two-argument record_anomaly uses; set once at start from the settings, before any thread
// records.
void set_default_recording_rules(const RecordingRules& rules);

std::vector<store::Alert> alerts_for(const store::Anomaly& anomaly, const store::Contacts& contacts,
                                     const RecordingRules& rules = {});

// Call inside a transaction, so the anomaly never stands without its alerts. Returns how many alerts were
// recorded (none within the cool-down of an earlier alert for the same host and type).
std::size_t record_anomaly(store::Connection& connection, const store::Anomaly& anomaly);
std::size_t record_anomaly(store::Connection& connection, const store::Anomaly& anomaly, const RecordingRules& rules);

// The same, saying the anomaly's id too, for a record that is brought up to date later (a burst going on).
struct RecordedAnomaly {
  std::int64_t id = 0;
  std::size_t alerts = 0;
};
RecordedAnomaly record_anomaly_with_id(store::Connection& connection, const store::Anomaly& anomaly);

}  // namespace service::detect
