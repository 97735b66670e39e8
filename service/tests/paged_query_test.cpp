#include "http/paged_query.h"

#include "support/scoped_time_zone.h"

#include <gtest/gtest.h>

using namespace service;
using Params = std::multimap<std::string, std::string>;

namespace {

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
  EXPECT_EQ(*r.first_day_ms, 1714521600000);
  EXPECT_EQ(*r.last_day_ms, 1714608000000);
}

TEST(PagedQuery, ReadsDatesAsTheMachinesOwnDays) {
  test_support::ScopedTimeZone zone("Asia/Tokyo");
  const auto r = request({{"startDate", "2024-05-01"}, {"endDate", "2024-05-02"}});
  EXPECT_EQ(*r.first_day_ms, 1714521600000 - 9 * 3'600'000);
  // The list query adds 24 hours to the last day's start.
  EXPECT_EQ(*r.last_day_ms, 1714608000000 - 9 * 3'600'000);

  test_support::ScopedTimeZone new_york("America/New_York");
  const auto spring = request({{"startDate", "2024-03-10"}, {"endDate", "2024-03-10"}});
  EXPECT_EQ(*spring.last_day_ms + 86'400'000 - *spring.first_day_ms, 23 * 3'600'000);  // one day, 23 hours
}

TEST(PagedQuery, DefaultsWhenParametersAreAbsentOrEmpty) {
  const auto r = request({{"search", ""}, {"startDate", ""}, {"endDate", ""}});
  EXPECT_EQ(r.page, 1);
  EXPECT_EQ(r.page_size, 10);
  EXPECT_EQ(r.sort_column, nullptr);
  EXPECT_TRUE(r.descending);
  EXPECT_TRUE(r.search.empty());
  EXPECT_FALSE(r.first_day_ms);
  EXPECT_FALSE(r.last_day_ms);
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
  EXPECT_NE(problem({{"sortBy", "city"}}), "");  // a column, but not a sort key
  EXPECT_NE(problem({{"sortBy", "id"}}), "");
}

TEST(PagedQuery, NamesTheBadParameter) {
  struct Case {
    Params params;
    const char* named;
  };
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
  EXPECT_EQ(problem({{"startDate", "2024-02-29"}}), "");  // leap day
}

TEST(PagedQuery, ASearchUpToTheBoundIsTakenCountedInCharactersNotBytes) {
  std::string accented;
  for (std::size_t i = 0; i < http::kLongestSearch; ++i) accented += "\xc3\xa9";  // é, two bytes each
  for (const auto& search : {std::string(http::kLongestSearch, 'x'), accented}) {
    EXPECT_EQ(request({{"search", search}}).search, search);
  }
  EXPECT_NE(problem({{"search", accented + "e"}}), "");
}
