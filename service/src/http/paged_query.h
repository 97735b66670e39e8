#pragma once
// Reads a list request's query string: page, pageSize, sortBy, sortDir, and optionally search, startDate and
// endDate. Missing page/paging/sort parameters take the console's defaults; anything present must be valid.

#include "store/list_query.h"
#include "store/list_table.h"

#include <qw/result.h>

#include <map>
#include <string>

namespace service::http {

inline constexpr std::int64_t kLargestPage = 1'000'000'000;
inline constexpr std::int64_t kLargestPageSize = 100;

// The request, or a message naming the parameter that is wrong.
qw::Result<store::ListRequest> read_paged_query(const std::multimap<std::string, std::string>& params,
                                                const store::ListTable& table);

}  // namespace service::http
