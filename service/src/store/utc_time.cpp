#include "store/utc_time.h"

#include "store/time_ordered_id.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace service::store {

std::string iso_utc_millis(std::int64_t unix_ms) {
  using namespace std::chrono;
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
    fields.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&fields)) * 1000;
  };
  const std::int64_t day_number = *utc_start / kMillisecondsPerDay;
  return DayRange{local_midnight(day_number), local_midnight(day_number + 1)};
}

std::int64_t now_unix_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace service::store
