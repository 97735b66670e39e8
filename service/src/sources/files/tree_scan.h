#pragma once
// A rescan: walks a root, compares what it finds with the baseline and lists the differences. Hashes only what
// the times or size say may have changed, so a rescan of an unchanged tree reads no content. The walk goes in
// steps, so that the caller can store each step's findings before it walks on: a large tree never holds the
// store for long. Directories are read through their descriptors, so depth is not limited by PATH_MAX.

#include "sources/files/file_change.h"
#include "sources/files/file_state.h"
#include "sources/files/watched_roots.h"

#include <dirent.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace service::sources::files {

struct ScannedChange {
  FileChange change;
  std::optional<FileState> state;  // the row to write; none: delete the row
};

// What one step of a scan found.
struct TreeScan {
  std::vector<ScannedChange> changes;
  std::vector<std::pair<std::string, FileState>> quiet_updates;  // times-only differences: no event
  std::vector<std::pair<std::string, FileState>> unchanged;      // read again and found as the baseline has it
  std::size_t paths = 0;
};

// Depth first from a directory, without following links; skips ignored paths and the trees of roots other than
// the owner's. Each entry comes with its directory's descriptor, valid until the next call.
class DirectoryWalk {
 public:
  DirectoryWalk(std::string top, std::string owner, const WatchedRoots& roots);
  ~DirectoryWalk();
  DirectoryWalk(const DirectoryWalk&) = delete;
  DirectoryWalk& operator=(const DirectoryWalk&) = delete;

  struct Entry {
    std::string path;
    int directory = -1;
    const char* name = nullptr;
    bool is_directory = false;  // a link to one is not
  };
  // False once every directory has been read.
  bool next(Entry& entry);

 private:
  void close_current();

  std::string owner_;
  const WatchedRoots& roots_;
  std::vector<std::string> pending_;
  DIR* current_ = nullptr;
  std::string current_path_;
};

class TreeScanner {
 public:
  // baseline: the rows of root as the store has them. A missing root lists no deletions: its rows stay until it
  // is back or the real-time path reports what went.
  TreeScanner(std::string root, const WatchedRoots& roots, std::map<std::string, FileState> baseline);

  // Looks at paths until `most` have been looked at or `until` has passed, adding what differs to step. False
  // once the whole tree has been walked and the deletions listed.
  bool next(TreeScan& step, std::size_t most, std::chrono::steady_clock::time_point until);

 private:
  void look_at(const std::string& path, int directory, const char* name, TreeScan& step);

  std::string root_;
  const WatchedRoots& roots_;
  std::map<std::string, FileState> unseen_;  // baseline rows not met yet: deleted, once the walk is done
  bool root_present_ = false;
  bool walked_ = false;
  std::optional<DirectoryWalk> walk_;
};

// Walks the whole root in one go (tests, small trees).
TreeScan scan_tree(const std::string& root, const WatchedRoots& roots,
                   const std::map<std::string, FileState>& baseline);

struct ListedPath {
  std::string path;
  bool is_directory = false;
};
// Paths under root, the root itself included, found on disk now (for a directory that just appeared).
std::vector<ListedPath> list_tree(const std::string& root, const WatchedRoots& roots);

}  // namespace service::sources::files
