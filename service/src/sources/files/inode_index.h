#pragma once
// The files under the roots by device and inode, as the last scan or change read them. A file has as many names
// as it has hard links, some perhaps outside the roots: a change made through one of those is matched here with
// the names under the roots. Entries may be stale (a name now holds another file); the caller checks a name
// before using it, and each complete rescan drops what it no longer found.

#include "sources/files/file_state.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace service::sources::files {

class InodeIndex {
 public:
  // Regular files only: only they are written through another name.
  void add(const std::string& path, const FileState& state);
  std::vector<std::string> names_of(std::uint64_t device, std::uint64_t inode) const;

  // Between the two, a rescan adds what it finds; entries it did not add (nor a live change) are dropped at the
  // end.
  void begin_sweep() { sweep_started_ = ++generation_; }
  void end_sweep();

 private:
  using Identity = std::pair<std::uint64_t, std::uint64_t>;
  std::map<Identity, std::map<std::string, std::uint64_t>> files_;  // identity -> name -> generation last seen
  std::uint64_t generation_ = 0;
  std::uint64_t sweep_started_ = 0;
};

}  // namespace service::sources::files
