#pragma once
// The roots under watch and the ignore globs: which root a path belongs to, and whether it is recorded at all.

#include <optional>
#include <string>
#include <vector>

namespace service::sources::files {

// True when path is root itself or lies below it ("/etc" holds "/etc/x", not "/etcetera").
bool path_is_under(const std::string& path, const std::string& root);

class WatchedRoots {
 public:
  WatchedRoots(std::vector<std::string> roots, std::vector<std::string> ignore_globs);

  const std::vector<std::string>& roots() const { return roots_; }
  // The innermost root holding path, if any.
  std::optional<std::string> root_of(const std::string& path) const;
  // Matches any ignore glob ('*' crosses '/', so "*.swp" anywhere works as "*/x.swp").
  bool ignored(const std::string& path) const;

 private:
  std::vector<std::string> roots_;
  std::vector<std::string> ignore_globs_;
};

// fnmatch without FNM_PATHNAME; shared by the allow lists of detection.
bool glob_matches(const std::string& glob, const std::string& path);

}  // namespace service::sources::files
