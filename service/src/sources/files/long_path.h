#pragma once
// Paths of any length. The kernel refuses a path of PATH_MAX (4096) bytes or more in one call, yet a tree can be
// deeper than that: these open such a path in steps relative to directory descriptors (openat), each step
// shorter than PATH_MAX, and find a directory's full path from its descriptor.

#include <sys/stat.h>

#include <optional>
#include <string>

namespace service::sources::files {

// open(2) for an absolute path of any length. Components before the last are followed as open(2) would.
int open_path(const std::string& path, int flags);

// An absolute path as a directory descriptor and a name in it, for the *at calls: for a path shorter than
// PATH_MAX, AT_FDCWD and the path itself; otherwise the parent opened by open_path and the last component.
class PathAnchor {
 public:
  explicit PathAnchor(const std::string& path);
  ~PathAnchor();
  PathAnchor(const PathAnchor&) = delete;
  PathAnchor& operator=(const PathAnchor&) = delete;

  // False when the parent could not be opened (errno says why).
  explicit operator bool() const { return valid_; }
  int directory() const { return directory_; }
  const char* name() const { return name_.c_str(); }

 private:
  int directory_;
  std::string name_;
  bool owned_ = false;
  bool valid_ = true;
};

// lstat(2) for an absolute path of any length; nothing when it cannot be read (errno says why).
std::optional<struct stat> lstat_path(const std::string& path);

// Whether path is a directory (a link to one is not).
bool is_directory_path(const std::string& path);

// The absolute path of an open directory, however long; nothing when it has been removed or cannot be told.
std::optional<std::string> directory_path_of(int directory);

}  // namespace service::sources::files
