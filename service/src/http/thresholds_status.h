#pragma once
// The "thresholds" member of GET /api/status: every host's four thresholds in force, each with where it comes
// from ("learned", "pinned" or "default"), when it last changed and was last learned (null: never) and from how
// many whole days of history.

#include "store/sqlite_connection.h"

#include <nlohmann/json.hpp>

namespace service::http {

// [{"hostname": "web-01", "maxFailedLogins": {"value", "source", "changedAt", "learnedAt", "days"}, ...}, ...]
nlohmann::json thresholds_status(store::Connection& connection);

}  // namespace service::http
