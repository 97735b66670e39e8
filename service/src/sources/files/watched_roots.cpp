/*
 * Decides which watched root owns a path and whether a path is ignored, using prefix tests on
 * whole path components and globs; also names the change kinds.
 */
#include "sources/files/watched_roots.h"

#include "platform/path_glob.h"
#include "sources/files/file_change.h"

namespace service::sources::files {

const char* change_word(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::created:
      return "created";
    case ChangeKind::deleted:
      return "deleted";
    case ChangeKind::modified:
      return "modified";
    case ChangeKind::attributes:
      return "attributes";
    case ChangeKind::renamed:
      return "renamed";
  }
  // Reached only for a value outside the enum's cases.
  return "modified";
}

bool path_is_under(const std::string& path, const std::string& root) {
  // Root "/" holds every absolute path; the general test would wrongly require a '/' right after
  // it.
  if (root == "/") return !path.empty() && path.front() == '/';
  return path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}

bool glob_matches(const std::string& glob, const std::string& path) { return platform::path_glob_matches(glob, path); }

WatchedRoots::WatchedRoots(std::vector<std::string> roots, std::vector<std::string> ignore_globs)
    : roots_(std::move(roots)), ignore_globs_(std::move(ignore_globs)) {}

std::optional<std::string> WatchedRoots::root_of(const std::string& path) const {
  const std::string* best = nullptr;
  for (const auto& root : roots_) {
    // The longest matching root wins: with roots "/" and "/srv", "/srv/a" belongs to "/srv". The
    // strict > keeps the first of equal roots.
    if (path_is_under(path, root) && (!best || root.size() > best->size())) best = &root;
  }
  if (!best) return std::nullopt;
  return *best;
}

bool WatchedRoots::ignored(const std::string& path) const {
  for (const auto& glob : ignore_globs_) {
    if (glob_matches(glob, path)) return true;
  }
  return false;
}

}  // namespace service::sources::files
