/*
 * Maps each regular file's device and inode to the names it was added under, each stamped with the
 * generation current at that add, so a sweep can drop names that no add refreshed since it began.
 */
#include "sources/files/inode_index.h"

#include <sys/stat.h>

namespace service::sources::files {

void InodeIndex::add(const std::string& path, const FileState& state) {
  if (!S_ISREG(state.mode) || state.inode == 0) return;
  files_[{state.device, state.inode}][path] = generation_;
}

std::vector<std::string> InodeIndex::names_of(std::uint64_t device, std::uint64_t inode) const {
  std::vector<std::string> names;
  if (const auto found = files_.find({device, inode}); found != files_.end()) {
    for (const auto& [name, generation] : found->second) names.push_back(name);
  }
  return names;
}

void InodeIndex::end_sweep() {
  for (auto file = files_.begin(); file != files_.end();) {
    auto& names = file->second;
    for (auto name = names.begin(); name != names.end();) {
      // begin_sweep set sweep_started_ to the new generation, so a stamp below it was not
      // refreshed during this sweep.
      name = name->second < sweep_started_ ? names.erase(name) : std::next(name);
    }
    file = names.empty() ? files_.erase(file) : std::next(file);
  }
}

}  // namespace service::sources::files
