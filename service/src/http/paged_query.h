#pragma once
// Reads a list request's query string: page, pageSize, sortBy, sortDir, and optionally search, startDate,
// endDate, from and to (instants, both included) and hostname. Missing page/paging/sort parameters take the console's
// defaults; anything present must be valid.

#include "store/list_query.h"
#include "store/list_table.h"

#include <qw/result.h>

#include <map>
#include <string>

namespace service::http {

inline constexpr std::int64_t kLargestPage = 1'000'000'000;
inline constexpr std::int64_t kLargestPageSize = 100;
// Characters of a search. The cost of a full-text phrase grows with its length (each of its trigrams reads that
// trigram's list of rows); what an operator types or pastes from a record (a user, host, address or a message's
// words) is far shorter.
inline constexpr std::size_t kLongestSearch = 256;

// The request, or a message naming the parameter that is wrong.
qw::Result<store::ListRequest> read_paged_query(const std::multimap<std::string, std::string>& params,
                                                const store::ListTable& table);

}  // namespace service::http
