/*
 * Builds the status list of hosts and their thresholds from stored threshold rows, folding each
 * run of rows for one host into a single object keyed by measure name.
 */
#include "http/thresholds_status.h"

#include "store/host_thresholds.h"
#include "store/utc_time.h"

namespace service::http {
namespace {

constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;

nlohmann::json time_or_null(std::int64_t unix_ms) {
  // Zero means never, and is shown as JSON null instead of a time.
  return unix_ms == 0 ? nlohmann::json(nullptr) : nlohmann::json(store::iso_utc_millis(unix_ms));
}

}  // namespace

nlohmann::json thresholds_status(store::Connection& connection) {
  auto hosts = nlohmann::json::array();
  for (const auto& row : store::load_host_thresholds(connection)) {
    // A new host object starts only when the hostname differs from the last object's, so the rows
    // must come grouped by host; a host seen again after another would get a second object.
    if (hosts.empty() || hosts.back()["hostname"] != row.hostname) hosts.push_back({{"hostname", row.hostname}});
    // days is whole days by integer division: 129,600,000 ms (1.5 days) gives 1.
    hosts.back()[row.measure] = {{"value", row.value},
                                 {"source", row.source},
                                 {"changedAt", time_or_null(row.changed_ms)},
                                 {"learnedAt", time_or_null(row.learned_ms)},
                                 {"days", row.observed_ms / kDayMs}};
  }
  return hosts;
}

}  // namespace service::http
