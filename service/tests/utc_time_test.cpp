/*
 * Checks the UTC time helpers and the time-ordered id arithmetic against fixed instants. It covers
 * formatting milliseconds as ISO text, parsing a YYYY-MM-DD day as UTC or as the machine's local
 * day (start and length), and mapping ids to milliseconds and hours on both sides of the epoch.
 */
#include "store/utc_time.h"
#include "store/time_ordered_id.h"
#include "support/scoped_time_zone.h"

#include <gtest/gtest.h>

using namespace service::store;

TEST(UtcTime, FormatsIsoWithMilliseconds) {
  EXPECT_EQ(iso_utc_millis(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(iso_utc_millis(1714559430123), "2024-05-01T10:30:30.123Z");
  // -1 formats as the last millisecond of 1969, so negative inputs go to the earlier second rather
  // than toward zero.
  EXPECT_EQ(iso_utc_millis(-1), "1969-12-31T23:59:59.999Z");
  // The last millisecond of year 9999, the largest four-digit year.
  EXPECT_EQ(iso_utc_millis(253402300799999), "9999-12-31T23:59:59.999Z");
}

TEST(UtcTime, ParsesWholeDays) {
  EXPECT_EQ(parse_utc_day("1970-01-01"), 0);
  EXPECT_EQ(parse_utc_day("2024-05-01"), 1714521600000);
  EXPECT_EQ(parse_utc_day("1969-12-31"), -86400000);
  // Each form is refused: month 13 or 0, April 31, missing or wrong separators, a trailing space,
  // full-width digits and nothing at all.
  for (const char* bad :
       {"2024-13-01", "2024-00-10", "2024-04-31", "20240501", "2024/05/01", "2024-05-01 ", "２０２４-05-01", ""}) {
    EXPECT_FALSE(parse_utc_day(bad)) << bad;
  }
}

TEST(UtcTime, LocalDaysFollowTheMachinesTimeZone) {
  constexpr std::int64_t hour = 3'600'000;
  struct Case {
    const char* zone;
    const char* day;
    std::int64_t start_ms;
    std::int64_t hours;
  };
  // Worked numbers: 2024-05-01 starts at 1714521600000 in UTC, so Tokyo (UTC+9) starts 9 hours
  // earlier. New York on 2024-03-10 is still UTC-5, giving 1710028800000 + 5 h, and the day lasts
  // 23 hours.
  const Case cases[] = {
      {"UTC", "2024-05-01", 1714521600000, 24},
      {"Asia/Tokyo", "2024-05-01", 1714521600000 - 9 * hour, 24},  // the day begins the evening before in UTC
      {"America/New_York", "2024-03-10", 1710046800000, 23},       // clocks go forward
      {"America/New_York", "2024-11-03", 1730606400000, 25},       // and back
      {"Asia/Kolkata", "2024-05-01", 1714521600000 - 11 * hour / 2, 24},
      {"America/Los_Angeles", "1969-12-31", -86400000 + 8 * hour, 24},
  };
  for (const auto& c : cases) {
    // The zone object lives for one iteration only, so each case is parsed under its own zone.
    service::test_support::ScopedTimeZone zone(c.zone);
    const auto range = parse_local_day(c.day);
    ASSERT_TRUE(range) << c.zone << " " << c.day;
    EXPECT_EQ(range->start_ms, c.start_ms) << c.zone << " " << c.day;
    EXPECT_EQ(range->end_ms - range->start_ms, c.hours * hour) << c.zone << " " << c.day;
  }
  service::test_support::ScopedTimeZone zone("Asia/Tokyo");
  EXPECT_FALSE(parse_local_day("2024-02-30"));
  // Unpadded month and day are refused even where the date exists.
  EXPECT_FALSE(parse_local_day("2024-5-1"));
}

TEST(TimeOrderedId, OrdersByTimeAndBucketsByHourAcrossTheEpoch) {
  // At least 1024 ids fit in one millisecond, and every id of millisecond 5 sorts before
  // millisecond 6.
  EXPECT_LT(first_id_of_millisecond(5) + 1023, first_id_of_millisecond(6));
  EXPECT_EQ(millisecond_of_id(first_id_of_millisecond(-3) + 7), -3);
  // Hours are floored: the last millisecond before the epoch is in hour -1, not hour 0.
  EXPECT_EQ(hour_of_id(first_id_of_millisecond(-1)), -1);
  EXPECT_EQ(hour_of_id(first_id_of_millisecond(0)), 0);
  EXPECT_EQ(hour_of_id(first_id_of_hour(5) - 1), 4);
  EXPECT_EQ(hour_of_id(first_id_of_hour(-5)), -5);
  // Exact in a JavaScript number well past this century.
  EXPECT_LT(first_id_of_millisecond(parse_utc_day("2200-01-01").value()), std::int64_t{1} << 53);
}
