#pragma once
// Row ids of the record lists are built from the record's time: Unix milliseconds times 1024 plus a sequence
// number within that millisecond. Id order is therefore time order (ties broken by arrival), so the primary
// key serves timestamp sorting and date filters, and the search index can apply both as rowid bounds.
// Ids stay below 2^53, the largest whole number a JavaScript client reads exactly, until the year 2248.

#include <cstdint>

namespace service::store {

inline constexpr std::int64_t kIdsPerMillisecond = 1024;
inline constexpr std::int64_t kMillisecondsPerHour = 3'600'000;
inline constexpr std::int64_t kMillisecondsPerDay = 86'400'000;

constexpr std::int64_t floor_divide(std::int64_t value, std::int64_t divisor) {
  const std::int64_t quotient = value / divisor;
  return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

constexpr std::int64_t first_id_of_millisecond(std::int64_t unix_ms) { return unix_ms * kIdsPerMillisecond; }

constexpr std::int64_t millisecond_of_id(std::int64_t id) { return floor_divide(id, kIdsPerMillisecond); }

// The hour bucket an id falls in, as kept in the per-hour count tables.
constexpr std::int64_t hour_of_id(std::int64_t id) {
  return floor_divide(id, kIdsPerMillisecond * kMillisecondsPerHour);
}

constexpr std::int64_t first_id_of_hour(std::int64_t hour) { return hour * kMillisecondsPerHour * kIdsPerMillisecond; }

}  // namespace service::store
