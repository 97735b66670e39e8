#pragma once
// The time an event counts at. Its own time is shown as written, but it is whatever the sending host's clock (or
// whoever controls that host) said: one entry stamped years ahead would put every later count out of the window,
// one stamped far back would fall out of it. When the own time is off from when the service received the event by
// more than a clock may drift, the receive time counts instead.

#include "sources/event_sink.h"
#include "store/records.h"

#include <cstdint>

namespace service::detect {

inline constexpr std::int64_t kClockSkewToleranceMs = 5 * 60 * 1000;

// History (read back after a restart or a first start) was received long before it is read: only an own time ahead
// of the reading is known to be wrong, and is taken as the reading's time.
std::int64_t counting_time(const store::Event& event, sources::Freshness freshness);

}  // namespace service::detect
