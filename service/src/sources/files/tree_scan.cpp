/*
 * Compares a root's tree on disk with its baseline rows, in bounded steps. TreeScanner keeps a
 * DirectoryWalk whose pending stack and open directory persist between calls to next, and it takes
 * each path it meets out of unseen_. Rows still unseen when the walk ends are listed as deleted.
 * scan_tree runs all the steps at once; list_tree only lists paths.
 */
#include "sources/files/tree_scan.h"

#include "sources/files/long_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace service::sources::files {
namespace {

std::string joined(const std::string& directory, const char* name) {
  // Without the case for "/", the root and "etc" would join as "//etc".
  return directory == "/" ? "/" + std::string(name) : directory + "/" + name;
}

}  // namespace

DirectoryWalk::DirectoryWalk(std::string top, std::string owner, const WatchedRoots& roots)
    : owner_(std::move(owner)), roots_(roots), pending_{std::move(top)} {}

DirectoryWalk::~DirectoryWalk() { close_current(); }

void DirectoryWalk::close_current() {
  if (current_) ::closedir(current_);
  current_ = nullptr;
}

// pending_ is a stack: each directory found is pushed and then opened once the current one is
// exhausted, so the walk goes depth first. Directories that fail to open, links among them, are
// skipped silently.
bool DirectoryWalk::next(Entry& entry) {
  for (;;) {
    while (!current_) {
      if (pending_.empty()) return false;
      current_path_ = std::move(pending_.back());
      pending_.pop_back();
      const int fd = open_path(current_path_, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      if (fd < 0) continue;
      current_ = ::fdopendir(fd);
      // fdopendir does not take the descriptor when it fails.
      if (!current_) ::close(fd);
    }
    const dirent* found = ::readdir(current_);
    if (!found) {
      close_current();
      continue;
    }
    const std::string name = found->d_name;
    if (name == "." || name == "..") continue;
    auto path = joined(current_path_, found->d_name);
    if (roots_.ignored(path)) continue;
    if (roots_.root_of(path) != owner_) continue;  // an inner root, scanned on its own
    const int directory = ::dirfd(current_);
    bool descend = found->d_type == DT_DIR;
    // Some filesystems leave d_type unset; here an fstatat that does not follow links decides.
    if (found->d_type == DT_UNKNOWN) {
      struct stat info {};
      descend = ::fstatat(directory, found->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
    }
    if (descend) pending_.push_back(path);
    entry.path = std::move(path);
    entry.directory = directory;
    entry.name = found->d_name;
    entry.is_directory = descend;
    return true;
  }
}

TreeScanner::TreeScanner(std::string root, const WatchedRoots& roots, std::map<std::string, FileState> baseline)
    : root_(std::move(root)), roots_(roots), unseen_(std::move(baseline)) {
  root_present_ = is_directory_path(root_);
}

void TreeScanner::look_at(const std::string& path, int directory, const char* name, TreeScan& step) {
  ++step.paths;
  // Extracting the row both fetches the baseline and marks the path as met, which keeps it out of
  // the deletions.
  auto previous = unseen_.extract(path);
  const FileState* before = previous ? &previous.mapped() : nullptr;
  auto state = read_file_state_at(directory, name, before);
  if (!state) {
    // Gone between the listing and the stat: the real-time path or the next scan tells.
    if (previous) unseen_.insert(std::move(previous));
    return;
  }
  const bool is_dir = is_directory(*state);
  if (!before) {
    step.changes.push_back({{ChangeKind::created, path, "", is_dir, 0}, *state});
    return;
  }
  switch (compare_states(*before, *state)) {
    case Difference::content:
      step.changes.push_back({{ChangeKind::modified, path, "", is_dir, 0}, *state});
      break;
    case Difference::attributes:
      step.changes.push_back({{ChangeKind::attributes, path, "", is_dir, 0}, *state});
      break;
    case Difference::times_only:
      step.quiet_updates.emplace_back(path, *state);
      break;
    case Difference::none:
      step.unchanged.emplace_back(path, *state);
      break;
  }
}

bool TreeScanner::next(TreeScan& step, std::size_t most, std::chrono::steady_clock::time_point until) {
  if (!root_present_ || walked_) return false;
  std::size_t looked = 0;
  if (!walk_) {
    const PathAnchor anchor(root_);
    // The root is looked at through its parent's descriptor, and it counts toward most even if it
    // cannot be anchored.
    if (anchor) look_at(root_, anchor.directory(), anchor.name(), step);
    ++looked;
    walk_.emplace(root_, root_, roots_);
  }
  DirectoryWalk::Entry entry;
  // The clock is read only at every 16th path and never at zero, so each step makes progress. With
  // until already past, a first step looks at the root and 15 entries and stops at looked == 16.
  while (looked < most && (looked == 0 || looked % 16 != 0 || std::chrono::steady_clock::now() < until)) {
    if (!walk_->next(entry)) {
      walk_.reset();
      walked_ = true;
      for (const auto& [path, state] : unseen_) {
        // Rows of inner roots or of ignored paths were skipped by the walk, not found missing.
        if (roots_.ignored(path) || roots_.root_of(path) != root_) continue;
        step.changes.push_back({{ChangeKind::deleted, path, "", is_directory(state), 0}, std::nullopt});
      }
      unseen_.clear();
      return false;
    }
    look_at(entry.path, entry.directory, entry.name, step);
    ++looked;
  }
  return true;
}

TreeScan scan_tree(const std::string& root, const WatchedRoots& roots,
                   const std::map<std::string, FileState>& baseline) {
  TreeScan scan;
  TreeScanner scanner(root, roots, baseline);
  // An unbounded most and until make the first call walk everything, list the deletions and return
  // false.
  while (scanner.next(scan, static_cast<std::size_t>(-1), std::chrono::steady_clock::time_point::max())) {}
  return scan;
}

std::vector<ListedPath> list_tree(const std::string& root, const WatchedRoots& roots) {
  // root: a watched root or a directory below one.
  std::vector<ListedPath> paths;
  const auto info = lstat_path(root);
  if (!info) return paths;
  paths.push_back({root, S_ISDIR(info->st_mode)});
  const auto owner = roots.root_of(root);
  // lstat is used, so a link to a directory, a plain file or a path under no root lists only
  // itself.
  if (!paths.back().is_directory || !owner) return paths;
  DirectoryWalk walk(root, *owner, roots);
  DirectoryWalk::Entry entry;
  while (walk.next(entry)) paths.push_back({std::move(entry.path), entry.is_directory});
  return paths;
}

}  // namespace service::sources::files
