/*
 * Matches a whole path against a glob by calling fnmatch with no flags.
 */
#include "platform/path_glob.h"

#include <fnmatch.h>

namespace service::platform {

bool path_glob_matches(const std::string& glob, const std::string& path) {
  return fnmatch(glob.c_str(), path.c_str(), 0) == 0;
}

}  // namespace service::platform
