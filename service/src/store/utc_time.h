#pragma once
// Calendar helpers: the stored timestamp text (UTC) and the YYYY-MM-DD day filters (the machine's own days).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace service::store {

// "2026-12-14T10:20:30.123Z" for a Unix time in milliseconds.
std::string iso_utc_millis(std::int64_t unix_ms);

// Unix milliseconds of 00:00:00.000 UTC on a strict YYYY-MM-DD date; nothing for any other text or a date
// the calendar does not have (2026-02-30).
std::optional<std::int64_t> parse_utc_day(std::string_view text);

// An instant written in RFC 3339 (2026-12-15T10:00:00Z, 2026-12-15T10:00:00.123Z, 2026-12-15T10:00:00+09:00):
// the Unix millisecond it falls in, and whether it lies after that millisecond's start (digits beyond the
// millisecond). Nothing for any other text or a time the calendar or the clock does not have.
struct Instant {
  std::int64_t unix_ms;
  bool inside_millisecond;
};
std::optional<Instant> parse_instant(std::string_view text);

// Where a strict YYYY-MM-DD day begins and where the next one begins, in Unix milliseconds, in the machine's own
// time zone (TZ): the console runs on this machine and means its own days. Where the clocks change, a day is 23
// or 25 hours long.
struct DayRange {
  std::int64_t start_ms;
  std::int64_t end_ms;
};
std::optional<DayRange> parse_local_day(std::string_view text);

std::int64_t now_unix_ms();

}  // namespace service::store
