/*
 * Tests read_paged_query, which turns a list request's query parameters, given as a multimap of
 * names to values, into a store::ListRequest for one list table. When it refuses the input, it
 * returns an error whose message starts with the name of the parameter it rejects. The tests cover
 * what the console sends, defaults for absent or empty parameters, each table's own sort keys, the
 * bounds on numbers and search length, calendar days read in the machine's time zone, and RFC 3339
 * instants. ScopedTimeZone fixes the zone in which day dates are read.
 */
#include "http/paged_query.h"

#include "support/scoped_time_zone.h"

#include <gtest/gtest.h>

using namespace service;
using Params = std::multimap<std::string, std::string>;

namespace {

// Empty when the parameters are accepted, otherwise the error message.
std::string problem(const Params& params, const store::ListTable& table = store::events_table()) {
  const auto result = http::read_paged_query(params, table);
  return result ? "" : result.error().message;
}

store::ListRequest request(const Params& params, const store::ListTable& table = store::events_table()) {
  return http::read_paged_query(params, table).value();
}

}  // namespace

TEST(PagedQuery, ReadsWhatTheConsoleSends) {
  test_support::ScopedTimeZone zone("UTC");
  // sortBy takes the lower-case key without separators and resolves it to the column's SQL name.
  const auto r = request({{"page", "3"},
                          {"pageSize", "10"},
                          {"sortBy", "ipaddress"},
                          {"sortDir", "desc"},
                          {"search", " a&b "},
                          {"startDate", "2024-05-01"},
                          {"endDate", "2024-05-02"}});
  EXPECT_EQ(r.page, 3);
  EXPECT_EQ(r.page_size, 10);
  ASSERT_NE(r.sort_column, nullptr);
  EXPECT_EQ(r.sort_column->sql_name, "ip_address");
  EXPECT_TRUE(r.descending);
  EXPECT_EQ(r.search, " a&b ");  // untrimmed
  // In UTC both days read as midnights 86,400,000 ms apart.
  EXPECT_EQ(*r.first_day_ms, 1714521600000);
  EXPECT_EQ(*r.last_day_ms, 1714608000000);
}

TEST(PagedQuery, ReadsDatesAsTheMachinesOwnDays) {
  test_support::ScopedTimeZone zone("Asia/Tokyo");
  const auto r = request({{"startDate", "2024-05-01"}, {"endDate", "2024-05-02"}});
  // Tokyo midnight comes nine hours before UTC midnight.
  EXPECT_EQ(*r.first_day_ms, 1714521600000 - 9 * 3'600'000);
  // The list query adds 24 hours to the last day's start.
  EXPECT_EQ(*r.last_day_ms, 1714608000000 - 9 * 3'600'000);

  test_support::ScopedTimeZone new_york("America/New_York");
  const auto spring = request({{"startDate", "2024-03-10"}, {"endDate", "2024-03-10"}});
  // Clocks move forward that day, so last_day_ms lies an hour before first_day_ms: the list's
  // fixed 24 hours must then land on the next local midnight, 23 hours on.
  EXPECT_EQ(*spring.last_day_ms + 86'400'000 - *spring.first_day_ms, 23 * 3'600'000);  // one day, 23 hours
}

TEST(PagedQuery, DefaultsWhenParametersAreAbsentOrEmpty) {
  // Empty strings count as absent, giving page 1, size 10, time order and newest first.
  const auto r = request({{"search", ""}, {"startDate", ""}, {"endDate", ""}});
  EXPECT_EQ(r.page, 1);
  EXPECT_EQ(r.page_size, 10);
  EXPECT_EQ(r.sort_column, nullptr);
  EXPECT_TRUE(r.descending);
  EXPECT_TRUE(r.search.empty());
  EXPECT_FALSE(r.first_day_ms);
  EXPECT_FALSE(r.last_day_ms);
  // sortDir is matched without regard to letter case.
  EXPECT_FALSE(request({{"sortDir", "ASC"}}).descending);
}

TEST(PagedQuery, EachListOffersItsOwnSortKeys) {
  for (const char* key :
       {"timestamp", "hostname", "type", "source", "message", "severity", "username", "ipaddress", "operatingsystem"}) {
    EXPECT_EQ(problem({{"sortBy", key}}), "") << key;
  }
  for (const char* key : {"timestamp", "type", "channel", "hostname"}) {
    EXPECT_EQ(problem({{"sortBy", key}}, store::alerts_table()), "") << key;
  }
  for (const char* key : {"timestamp", "hostname", "type"}) {
    EXPECT_EQ(problem({{"sortBy", key}}, store::anomalies_table()), "") << key;
  }
  EXPECT_NE(problem({{"sortBy", "channel"}}), "");
  EXPECT_NE(problem({{"sortBy", "message"}}, store::alerts_table()), "");
  EXPECT_NE(problem({{"sortBy", "description"}}, store::anomalies_table()), "");
  // Only columns that have a sort key are accepted, and a key valid for one table is refused by
  // another.
  EXPECT_NE(problem({{"sortBy", "city"}}), "");  // a column, but not a sort key
  EXPECT_NE(problem({{"sortBy", "id"}}), "");
}

TEST(PagedQuery, NamesTheBadParameter) {
  struct Case {
    Params params;
    const char* named;
  };
  // Page takes only plain digits, and 1000000001 is over its bound; page size runs from 1 to 100;
  // dates must be real calendar days written in full; a parameter given twice is refused.
  const Case cases[] = {
      {{{"page", "0"}}, "page"},
      {{{"page", "-1"}}, "page"},
      {{{"page", "1.5"}}, "page"},
      {{{"page", ""}}, "page"},
      {{{"page", " 1"}}, "page"},
      {{{"page", "+1"}}, "page"},
      {{{"page", "1' OR '1'='1"}}, "page"},
      {{{"page", "99999999999999999999999"}}, "page"},
      {{{"page", "1000000001"}}, "page"},
      {{{"pageSize", "0"}}, "pageSize"},
      {{{"pageSize", "101"}}, "pageSize"},
      {{{"pageSize", "ten"}}, "pageSize"},
      {{{"sortBy", "timestamp; DROP TABLE events"}}, "sortBy"},
      {{{"sortBy", ""}}, "sortBy"},
      {{{"sortDir", "up"}}, "sortDir"},
      {{{"sortDir", "desc "}}, "sortDir"},
      {{{"startDate", "2024-5-1"}}, "startDate"},
      {{{"startDate", "2024-02-30"}}, "startDate"},
      {{{"startDate", "2024-05-01T00:00"}}, "startDate"},
      {{{"endDate", "yesterday"}}, "endDate"},
      {{{"endDate", "2023-02-29"}}, "endDate"},
      {{{"page", "1"}, {"page", "2"}}, "page"},
      // The cost of a full-text search grows with its length: past the bound it is refused, not run.
      {{{"search", std::string(http::kLongestSearch + 1, 'x')}}, "search"},
      {{{"search", std::string(5000 * 2, 'i')}}, "search"},
  };
  for (const auto& c : cases) {
    const auto message = problem(c.params);
    EXPECT_EQ(message.rfind(c.named, 0), 0u) << "got: " << message;
  }
  // 2024 is a leap year, while 2023-02-29 above is refused.
  EXPECT_EQ(problem({{"startDate", "2024-02-29"}}), "");  // leap day
}

TEST(PagedQuery, ASearchUpToTheBoundIsTakenCountedInCharactersNotBytes) {
  std::string accented;
  // kLongestSearch copies of é take twice as many bytes and are still accepted; one character more
  // is refused.
  for (std::size_t i = 0; i < http::kLongestSearch; ++i) accented += "\xc3\xa9";  // é, two bytes each
  for (const auto& search : {std::string(http::kLongestSearch, 'x'), accented}) {
    EXPECT_EQ(request({{"search", search}}).search, search);
  }
  EXPECT_NE(problem({{"search", accented + "e"}}), "");
}

// from and to: RFC 3339 instants compared as instants, whatever offset they are written with.
TEST(PagedQuery, ReadsInstantBoundsAndAHost) {
  constexpr std::int64_t ten_o_clock = 1797328800000;  // 2026-12-15T10:00:00Z
  struct Case {
    const char* text;
    std::int64_t from_ms;  // the first millisecond a `from` includes
    std::int64_t to_ms;    // the last millisecond a `to` includes
  };
  // A from rounds a fraction beyond the millisecond up to the next one and a to cuts it down, so
  // .123400 gives 124 and 123. Offsets are taken out, so 19:00 at +09:00 is 10:00Z.
  const Case cases[] = {
      {"2026-12-15T10:00:00Z", ten_o_clock, ten_o_clock},
      {"2026-12-15t10:00:00z", ten_o_clock, ten_o_clock},
      {"2026-12-15T10:00:00.123Z", ten_o_clock + 123, ten_o_clock + 123},
      {"2026-12-15T10:00:00.1Z", ten_o_clock + 100, ten_o_clock + 100},
      // Beyond the millisecond: from starts at the next one, to ends at this one.
      {"2026-12-15T10:00:00.123400Z", ten_o_clock + 124, ten_o_clock + 123},
      {"2026-12-15T10:00:00.123000000Z", ten_o_clock + 123, ten_o_clock + 123},
      {"2026-12-15T19:00:00+09:00", ten_o_clock, ten_o_clock},
      {"2026-12-15T04:30:00-05:30", ten_o_clock, ten_o_clock},
      {"2026-12-16T00:00:00+14:00", ten_o_clock, ten_o_clock},
      // A '+' sent unescaped in a query string arrives as a space.
      {"2026-12-15T19:00:00 09:00", ten_o_clock, ten_o_clock},
      {"1969-12-31T23:59:59.999Z", -1, -1},
  };
  for (const auto& c : cases) {
    const auto r = request({{"from", c.text}, {"to", c.text}});
    EXPECT_EQ(r.from_ms, c.from_ms) << c.text;
    EXPECT_EQ(r.to_ms, c.to_ms) << c.text;
  }
  // The host keeps its letter case, and an empty hostname, from or to counts as absent.
  EXPECT_EQ(request({{"hostname", "Web-01"}}).hostname, "Web-01");
  EXPECT_FALSE(request({{"hostname", ""}, {"from", ""}, {"to", ""}}).hostname);

  // Refused: no time or no offset, a space in place of T, missing seconds, hours, minutes or
  // seconds out of range, an impossible date, an empty or ten-digit fraction, offsets not written
  // as ±hh:mm below 24 hours, trailing text and bare numbers.
  for (const char* bad : {"2026-12-15", "2026-12-15T10:00:00", "2026-12-15 10:00:00Z", "2026-12-15T10:00Z",
                          "2026-12-15T24:00:00Z", "2026-12-15T10:60:00Z", "2026-12-15T10:00:60Z",
                          "2026-02-30T10:00:00Z", "2026-12-15T10:00:00.Z", "2026-12-15T10:00:00.1234567890Z",
                          "2026-12-15T10:00:00+9:00", "2026-12-15T10:00:00+0900", "2026-12-15T10:00:00+24:00",
                          "2026-12-15T10:00:00Z ", "1797328800000", "now", "2026-12-15T10:00:00Z' OR 1=1 --"}) {
    EXPECT_EQ(problem({{"from", bad}}), "from must be an instant written like 2026-12-15T10:00:00Z") << bad;
    EXPECT_EQ(problem({{"to", bad}}), "to must be an instant written like 2026-12-15T10:00:00Z") << bad;
  }
  EXPECT_EQ(problem({{"hostname", "a"}, {"hostname", "b"}}), "hostname must be given once");
}
