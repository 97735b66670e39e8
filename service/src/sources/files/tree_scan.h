#pragma once
// A rescan: walks a root, compares what it finds with the baseline and lists the differences. Hashes only what
// the times or size say may have changed, so a rescan of an unchanged tree reads no content.

#include "sources/files/file_change.h"
#include "sources/files/file_state.h"
#include "sources/files/watched_roots.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace service::sources::files {

struct ScannedChange {
  FileChange change;
  std::optional<FileState> state;  // the row to write; none: delete the row
};

struct TreeScan {
  bool root_present = false;
  std::vector<ScannedChange> changes;  // times-only differences come with no event: kind modified, quiet
  std::vector<std::pair<std::string, FileState>> quiet_updates;
  std::size_t paths = 0;
};

// Walks root (not into other roots of `roots`, nor into ignored paths), without following links. A missing
// root lists no deletions: its rows stay until it is back or the real-time path reports what went.
TreeScan scan_tree(const std::string& root, const WatchedRoots& roots,
                   const std::map<std::string, FileState>& baseline);

// Paths under root, the root itself included, found on disk now (for a directory that just appeared).
std::vector<std::string> list_tree(const std::string& root, const WatchedRoots& roots);

}  // namespace service::sources::files
