/*
 * Chooses between an event's own time and its receive time, trusting the own time only within the
 * skew tolerance.
 */
#include "detect/counting_time.h"

namespace service::detect {

std::int64_t counting_time(const store::Event& event, sources::Freshness freshness) {
  const auto received = event.received_unix_ms;
  // A receive time of 0 means none is known, so the own time stands.
  if (received == 0) return event.unix_ms;
  if (event.unix_ms > received + kClockSkewToleranceMs) return received;
  if (freshness == sources::Freshness::live && event.unix_ms < received - kClockSkewToleranceMs) return received;
  return event.unix_ms;
}

}  // namespace service::detect
