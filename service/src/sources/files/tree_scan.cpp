#include "sources/files/tree_scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <functional>

namespace service::sources::files {
namespace {

// Depth first from `top`, without following links; skips ignored paths and the trees of roots other than `owner`.
void walk(const std::string& top, const std::string& owner, const WatchedRoots& roots,
          const std::function<void(const std::string&)>& visit) {
  std::vector<std::string> pending{top};
  while (!pending.empty()) {
    const auto directory = std::move(pending.back());
    pending.pop_back();
    DIR* handle = ::opendir(directory.c_str());
    if (!handle) continue;
    while (const dirent* entry = ::readdir(handle)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = directory == "/" ? "/" + name : directory + "/" + name;
      if (roots.ignored(path)) continue;
      if (roots.root_of(path) != owner) continue;  // an inner root, scanned on its own
      visit(path);
      bool descend = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN) {
        struct stat info {};
        descend = ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
      }
      if (descend) pending.push_back(path);
    }
    ::closedir(handle);
  }
}

}  // namespace

std::vector<std::string> list_tree(const std::string& root, const WatchedRoots& roots) {
  // root: a watched root or a directory below one.
  std::vector<std::string> paths;
  struct stat info {};
  if (::lstat(root.c_str(), &info) != 0) return paths;
  paths.push_back(root);
  const auto owner = roots.root_of(root);
  if (S_ISDIR(info.st_mode) && owner)
    walk(root, *owner, roots, [&](const std::string& path) { paths.push_back(path); });
  return paths;
}

TreeScan scan_tree(const std::string& root, const WatchedRoots& roots,
                   const std::map<std::string, FileState>& baseline) {
  TreeScan scan;
  struct stat info {};
  if (::lstat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return scan;
  scan.root_present = true;
  std::map<std::string, bool> seen;
  auto look_at = [&](const std::string& path) {
    ++scan.paths;
    const auto previous = baseline.find(path);
    const FileState* before = previous == baseline.end() ? nullptr : &previous->second;
    auto state = read_file_state(path, before);
    if (!state) return;  // gone between the listing and the stat: the next scan or the real-time path tells
    seen[path] = true;
    const bool directory = is_directory(*state);
    if (!before) {
      scan.changes.push_back({{ChangeKind::created, path, "", directory, 0}, *state});
      return;
    }
    switch (compare_states(*before, *state)) {
      case Difference::content:
        scan.changes.push_back({{ChangeKind::modified, path, "", directory, 0}, *state});
        break;
      case Difference::attributes:
        scan.changes.push_back({{ChangeKind::attributes, path, "", directory, 0}, *state});
        break;
      case Difference::times_only:
        scan.quiet_updates.emplace_back(path, *state);
        break;
      case Difference::none:
        break;
    }
  };
  look_at(root);
  walk(root, root, roots, look_at);
  for (const auto& [path, state] : baseline) {
    if (seen.count(path) || roots.ignored(path) || roots.root_of(path) != root) continue;
    scan.changes.push_back({{ChangeKind::deleted, path, "", is_directory(state), 0}, std::nullopt});
  }
  return scan;
}

}  // namespace service::sources::files
