#pragma once
// Shell-style glob over a whole path ('*' and '?' cross separators, '[...]' sets): the platform's own matcher
// where it has one.

#include <string>

namespace service::platform {

bool path_glob_matches(const std::string& glob, const std::string& path);

}  // namespace service::platform
