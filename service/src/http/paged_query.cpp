/*
 * Turns a list request's query parameters into a store::ListRequest for one table. Each of the ten
 * known names is first required to appear at most once. The values present are then checked in a
 * fixed order, and the first invalid one returns a message naming it. Absent parameters, and empty
 * date, instant and hostname values, leave the ListRequest's defaults.
 */
#include "http/paged_query.h"

#include "store/time_ordered_id.h"
#include "store/utc_time.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace service::http {
namespace {

using Params = std::multimap<std::string, std::string>;

// Present once: its value; absent: nothing; given twice: an error, since the two might disagree.
qw::Result<std::optional<std::string>> single(const Params& params, const std::string& name) {
  const auto count = params.count(name);
  if (count == 0) return std::optional<std::string>{};
  if (count > 1) return qw::fail(name + " must be given once");
  return std::optional<std::string>{params.find(name)->second};
}

// Accepts only plain decimal digits within [low, high]. from_chars would read a leading '-', so
// that is refused explicitly. The end check refuses trailing text such as "12abc". Text longer
// than 18 characters is refused before parsing. Example: "0" with low 1 gives nullopt.
std::optional<std::int64_t> whole_number(const std::string& text, std::int64_t low, std::int64_t high) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || text.front() == '-') return std::nullopt;
  if (value < low || value > high) return std::nullopt;
  return value;
}

// Lowers ASCII A-Z only; every other byte, including any UTF-8 sequence, is left as it was.
std::string lower_case(std::string text) {
  for (auto& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Builds the list of accepted sort keys for the sortBy error message: the timestamp key first,
// then each column's non-empty sort_key.
std::string sort_keys(const store::ListTable& table) {
  std::string keys(store::kTimestampSortKey);
  for (const auto& column : table.columns) {
    if (!column.sort_key.empty()) keys += ", " + column.sort_key;
  }
  return keys;
}

}  // namespace

qw::Result<store::ListRequest> read_paged_query(const Params& params, const store::ListTable& table) {
  store::ListRequest request;
  // The values array follows the order of names, and the structured binding below depends on that
  // same order.
  std::optional<std::string> values[10];
  const char* names[10] = {"page",      "pageSize", "sortBy", "sortDir", "search",
                           "startDate", "endDate",  "from",   "to",      "hostname"};
  for (int i = 0; i < 10; ++i) {
    auto value = single(params, names[i]);
    // A repeated parameter fails here, before any value is checked.
    if (!value) return qw::fail(value.error().message);
    values[i] = *value;
  }
  const auto& [page, page_size, sort_by, sort_dir, search, start_date, end_date, from, to, hostname] = values;

  if (page) {
    const auto number = whole_number(*page, 1, kLargestPage);
    if (!number) return qw::fail("page must be a whole number from 1 to " + std::to_string(kLargestPage));
    request.page = *number;
  }
  if (page_size) {
    const auto number = whole_number(*page_size, 1, kLargestPageSize);
    if (!number) return qw::fail("pageSize must be a whole number from 1 to " + std::to_string(kLargestPageSize));
    request.page_size = *number;
  }
  if (sort_by) {
    // sortBy is case-insensitive. The timestamp key leaves sort_column as it was, while any other
    // key must name a sortable column of this table.
    const auto key = lower_case(*sort_by);
    if (key != store::kTimestampSortKey) {
      request.sort_column = table.sortable_column(key);
      if (request.sort_column == nullptr) return qw::fail("sortBy must be one of: " + sort_keys(table));
    }
  }
  if (sort_dir) {
    const auto direction = lower_case(*sort_dir);
    if (direction != "asc" && direction != "desc") return qw::fail("sortDir must be asc or desc");
    request.descending = direction == "desc";
  }
  if (search) {
    // Counts UTF-8 code points by skipping continuation bytes (10xxxxxx); "é", two bytes, counts
    // as one.
    const auto characters = std::count_if(search->begin(), search->end(),
                                          [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    if (static_cast<std::size_t>(characters) > kLongestSearch) {
      return qw::fail("search must be at most " + std::to_string(kLongestSearch) + " characters");
    }
    request.search = *search;
  }
  // An empty startDate is treated as if it were absent.
  if (start_date && !start_date->empty()) {
    const auto day = store::parse_local_day(*start_date);
    if (!day) return qw::fail("startDate must be a calendar date written YYYY-MM-DD");
    request.first_day_ms = day->start_ms;
  }
  if (end_date && !end_date->empty()) {
    const auto day = store::parse_local_day(*end_date);
    if (!day) return qw::fail("endDate must be a calendar date written YYYY-MM-DD");
    // The list query ends the range 24 hours after last_day_ms; a local day is not always 24 hours long.
    request.last_day_ms = day->end_ms - store::kMillisecondsPerDay;
  }
  if (from && !from->empty()) {
    const auto instant = store::parse_instant(*from);
    if (!instant) return qw::fail("from must be an instant written like 2026-12-15T10:00:00Z");
    // When the instant has a fraction below one millisecond, from moves to the next whole
    // millisecond, while to keeps unix_ms unchanged.
    request.from_ms = instant->unix_ms + (instant->inside_millisecond ? 1 : 0);
  }
  if (to && !to->empty()) {
    const auto instant = store::parse_instant(*to);
    if (!instant) return qw::fail("to must be an instant written like 2026-12-15T10:00:00Z");
    request.to_ms = instant->unix_ms;
  }
  if (hostname && !hostname->empty()) request.hostname = *hostname;
  return request;
}

}  // namespace service::http
