#pragma once
// Inserts records, each with the next free time-ordered id of its millisecond; events also as a batch.
// Call on the writer connection; the triggers keep the search index and the hourly counts current.

#include "store/records.h"
#include "store/sqlite_connection.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace service::store {

std::int64_t insert_event(Connection& connection, const Event& event);
// Many events at once, far cheaper per event than one insert_event each; join an open transaction to make them
// land together with what else it writes.
void insert_events(Connection& connection, std::span<const Event> events);
std::int64_t insert_anomaly(Connection& connection, const Anomaly& anomaly);
// A recorded anomaly's text brought up to date (a burst that went on); its id, time and type stay.
void update_anomaly_description(Connection& connection, std::int64_t id, const std::string& description);
std::int64_t insert_alert(Connection& connection, const Alert& alert);

// Fills an empty event list from a source that yields events in time order, in one transaction, building the
// sort indexes, search index and hourly counts once at the end. before_commit runs inside that transaction, so
// what it writes lands together with the events or not at all. Returns how many events were loaded.
std::int64_t bulk_load_events(Connection& connection, const std::function<std::optional<Event>()>& next_event,
                              const std::function<void()>& before_commit = {});

bool has_events(Connection& connection);

}  // namespace service::store
