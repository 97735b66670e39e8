/*
 * Walks up from a file's parent and collects missing directories, outermost first, until it
 * reaches one that exists.
 */
#include "store/missing_directories.h"

namespace service::store {

std::vector<std::filesystem::path> missing_directories_above(const std::string& file_path) {
  std::vector<std::filesystem::path> missing;
  std::error_code error;
  for (auto directory = std::filesystem::path(file_path).parent_path();
       !directory.empty() && !std::filesystem::exists(directory, error); directory = directory.parent_path()) {
    missing.insert(missing.begin(), directory);
    // A missing root is its own parent, so the walk stops here instead of looping.
    if (directory == directory.parent_path()) break;
  }
  return missing;
}

}  // namespace service::store
