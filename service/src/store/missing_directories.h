#pragma once
// The directories above a file that do not exist yet, outermost first: the ones a caller creates, and so the only
// ones it may make private (those already there may be the user's own).

#include <filesystem>
#include <string>
#include <vector>

namespace service::store {

std::vector<std::filesystem::path> missing_directories_above(const std::string& file_path);

}  // namespace service::store
