#include "store/utc_time.h"
#include "store/time_ordered_id.h"

#include <gtest/gtest.h>

using namespace service::store;

TEST(UtcTime, FormatsIsoWithMilliseconds) {
  EXPECT_EQ(iso_utc_millis(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(iso_utc_millis(1714559430123), "2024-05-01T10:30:30.123Z");
  EXPECT_EQ(iso_utc_millis(-1), "1969-12-31T23:59:59.999Z");
  EXPECT_EQ(iso_utc_millis(253402300799999), "9999-12-31T23:59:59.999Z");
}

TEST(UtcTime, ParsesWholeDays) {
  EXPECT_EQ(parse_utc_day("1970-01-01"), 0);
  EXPECT_EQ(parse_utc_day("2024-05-01"), 1714521600000);
  EXPECT_EQ(parse_utc_day("1969-12-31"), -86400000);
  for (const char* bad :
       {"2024-13-01", "2024-00-10", "2024-04-31", "20240501", "2024/05/01", "2024-05-01 ", "２０２４-05-01", ""}) {
    EXPECT_FALSE(parse_utc_day(bad)) << bad;
  }
}

TEST(TimeOrderedId, OrdersByTimeAndBucketsByHourAcrossTheEpoch) {
  EXPECT_LT(first_id_of_millisecond(5) + 1023, first_id_of_millisecond(6));
  EXPECT_EQ(millisecond_of_id(first_id_of_millisecond(-3) + 7), -3);
  EXPECT_EQ(hour_of_id(first_id_of_millisecond(-1)), -1);
  EXPECT_EQ(hour_of_id(first_id_of_millisecond(0)), 0);
  EXPECT_EQ(hour_of_id(first_id_of_hour(5) - 1), 4);
  EXPECT_EQ(hour_of_id(first_id_of_hour(-5)), -5);
  // Exact in a JavaScript number well past this century.
  EXPECT_LT(first_id_of_millisecond(parse_utc_day("2200-01-01").value()), std::int64_t{1} << 53);
}
