/*
 * Converts between Unix milliseconds and text. It formats an instant as ISO 8601 UTC with
 * milliseconds, parses a YYYY-MM-DD day as UTC midnight and parses a full timestamp with a Z or
 * ±hh:mm offset. It also turns a day into its local-time bounds and reads the system clock.
 * Calendar arithmetic goes through std::chrono civil dates, and floor_divide keeps times before
 * the epoch in the right day.
 */
#include "store/utc_time.h"

#include "store/time_ordered_id.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace service::store {

std::string iso_utc_millis(std::int64_t unix_ms) {
  using namespace std::chrono;
  // Flooring matters before the epoch: -1 ms gives day -1 and ms_of_day 86,399,999, printed as
  // 23:59:59.999 of the previous day rather than a negative time.
  const std::int64_t day_number = floor_divide(unix_ms, kMillisecondsPerDay);
  const std::int64_t ms_of_day = unix_ms - day_number * kMillisecondsPerDay;
  const year_month_day date{sys_days{days{day_number}}};
  const auto hours_part = ms_of_day / kMillisecondsPerHour;
  const auto minutes_part = ms_of_day / 60'000 % 60;
  const auto seconds_part = ms_of_day / 1000 % 60;
  const auto millis_part = ms_of_day % 1000;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<long long>(hours_part), static_cast<long long>(minutes_part),
                static_cast<long long>(seconds_part), static_cast<long long>(millis_part));
  return buffer;
}

// Only the exact form YYYY-MM-DD passes, and date.ok() refuses month 13 or a 30th of February. The
// result is UTC midnight in milliseconds; day number 1 gives 86,400,000.
std::optional<std::int64_t> parse_utc_day(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto number = [&](std::size_t from, std::size_t length) -> std::optional<int> {
    int value = 0;
    for (std::size_t i = from; i < from + length; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const auto year = number(0, 4);
  const auto month = number(5, 2);
  const auto day = number(8, 2);
  if (!year || !month || !day) return std::nullopt;
  using namespace std::chrono;
  const year_month_day date{std::chrono::year{*year}, std::chrono::month{static_cast<unsigned>(*month)},
                            std::chrono::day{static_cast<unsigned>(*day)}};
  if (!date.ok()) return std::nullopt;
  return static_cast<std::int64_t>(sys_days{date}.time_since_epoch().count()) * kMillisecondsPerDay;
}

std::optional<Instant> parse_instant(std::string_view text) {
  // 20 characters is the shortest accepted form (seconds followed by Z), so reading text[19] below
  // stays in range.
  if (text.size() < 20) return std::nullopt;
  const auto day = parse_utc_day(text.substr(0, 10));
  if (!day || (text[10] != 'T' && text[10] != 't') || text[13] != ':' || text[16] != ':') return std::nullopt;
  auto two_digits = [&](std::size_t at) -> std::optional<int> {
    if (at + 2 > text.size() || text[at] < '0' || text[at] > '9' || text[at + 1] < '0' || text[at + 1] > '9') {
      return std::nullopt;
    }
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
  };
  const auto hour = two_digits(11);
  const auto minute = two_digits(14);
  const auto second = two_digits(17);
  if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  std::size_t at = 19;
  std::int64_t milliseconds = 0;
  bool inside_millisecond = false;
  // Only the first three fraction digits are kept, and a shorter fraction is scaled up: .5 gives
  // 500 ms, .1234 gives 123 with inside_millisecond set, and .123000 gives 123 without it. More
  // than nine digits are refused.
  if (text[at] == '.') {
    const auto digits_start = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      const auto place = at - digits_start;
      if (place < 3) milliseconds = milliseconds * 10 + (text[at] - '0');
      if (place >= 3 && text[at] != '0') inside_millisecond = true;
      ++at;
    }
    const auto digits = at - digits_start;
    if (digits == 0 || digits > 9) return std::nullopt;
    for (auto place = digits; place < 3; ++place) milliseconds *= 10;
  }
  std::int64_t offset_minutes = 0;
  const auto zone = text.substr(at);
  if (zone == "Z" || zone == "z") {
    offset_minutes = 0;
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-' || zone[0] == ' ') && zone[3] == ':') {
    // A '+' left unescaped in a query string arrives as a space; nothing else can stand there.
    const auto offset_hours = two_digits(at + 1);
    const auto offset_rest = two_digits(at + 4);
    if (!offset_hours || !offset_rest || *offset_hours > 23 || *offset_rest > 59) return std::nullopt;
    offset_minutes = (*offset_hours * 60 + *offset_rest) * (zone[0] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  // The offset is subtracted to reach UTC: +01:00 is 60 minutes, so 01:00 local becomes 00:00 UTC,
  // while -05:30 adds 330 minutes.
  const std::int64_t local_ms = *day + ((*hour * 60LL + *minute) * 60 + *second) * 1000 + milliseconds;
  return Instant{local_ms - offset_minutes * 60'000, inside_millisecond};
}

// The day is validated as a calendar day first; its UTC midnight is an exact multiple of a day's
// length, so dividing gives the day number for both bounds.
std::optional<DayRange> parse_local_day(std::string_view text) {
  const auto utc_start = parse_utc_day(text);
  if (!utc_start) return std::nullopt;
  using namespace std::chrono;
  // Local midnight of a calendar day; mktime reads TZ as tzset would.
  auto local_midnight = [](std::int64_t day_number) {
    const year_month_day date{sys_days{days{day_number}}};
    std::tm fields{};
    fields.tm_year = static_cast<int>(date.year()) - 1900;
    fields.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
    fields.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
    // tm_isdst = -1 lets mktime decide whether summer time applies, so a day with a clock change
    // spans more or less than 24 hours between its two midnights.
    fields.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&fields)) * 1000;
  };
  const std::int64_t day_number = *utc_start / kMillisecondsPerDay;
  return DayRange{local_midnight(day_number), local_midnight(day_number + 1)};
}

std::int64_t now_unix_ms() {
  using namespace std::chrono;
  // Wall-clock time, which can jump when the system clock is set.
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace service::store
