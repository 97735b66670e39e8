#pragma once
// Exact totals of searches, kept between requests: the console repeats the same list request every few seconds,
// and counting a common term over a million rows costs tens of milliseconds each time.
//
// An entry holds the total of one (list, search, id range) up to the newest id of the list when it was
// counted, and the list's rewrite number then (see schema.h). While that number is unchanged, every write
// since was an insert after the newest row, so the next total is the entry's plus the matches above that id.
// Any other write (an insert behind the newest row, an update, a delete) changes the number and the search is
// counted again in full.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace service::store {

struct SearchCountKey {
  std::string list;
  std::string search;
  std::int64_t low = 0;  // id range of the dates asked for
  std::int64_t high = 0;
  bool operator==(const SearchCountKey&) const = default;
};

struct SearchCount {
  std::int64_t rewrites = 0;       // the list's rewrite number when counted
  std::int64_t covered_up_to = 0;  // the newest id of the list then (the smallest integer when empty)
  std::int64_t total = 0;          // matches in the range up to covered_up_to
};

class SearchCountCache {
 public:
  explicit SearchCountCache(std::size_t capacity = 64) : capacity_(capacity) {}

  std::optional<SearchCount> find(const SearchCountKey& key);
  // Keeps the entry unless one counted later is already there.
  void store(const SearchCountKey& key, const SearchCount& count);

  // How many totals were counted from scratch rather than topped up.
  std::int64_t full_counts() const;
  void note_full_count();

 private:
  struct Slot {
    SearchCountKey key;
    SearchCount count;
    std::uint64_t last_used = 0;
  };

  mutable std::mutex mutex_;
  std::size_t capacity_;
  std::vector<Slot> slots_;
  std::uint64_t clock_ = 0;
  std::int64_t full_counts_ = 0;
};

}  // namespace service::store
