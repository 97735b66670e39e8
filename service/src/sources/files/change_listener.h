#pragma once
// A real-time source of file changes from the kernel (fanotify or inotify), read by the watcher's thread when its
// descriptor is ready.

#include "sources/files/file_change.h"

#include <qw/result.h>

#include <cstdint>
#include <string>
#include <vector>

namespace service::sources::files {

// A change to a file reached by a name outside the roots: which file it was, for the watcher to match with the
// names it knows under the roots (a hard link).
struct InodeChange {
  ChangeKind kind = ChangeKind::modified;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  int pid = 0;
};

struct ListenerOutput {
  std::vector<FileChange> changes;
  std::vector<InodeChange> inode_changes;
  std::vector<std::string> roots_gone;  // a root was removed or moved away: the watcher looks at it at once
  bool overflow = false;                // the kernel dropped events: only a rescan knows what they were
  std::vector<std::string> problems;    // said once each, plainly
};

class ChangeListener {
 public:
  virtual ~ChangeListener() = default;
  virtual const char* method() const = 0;
  virtual int descriptor() const = 0;
  // Starts watching root (present on disk), or watches it again after it came back.
  virtual qw::Status watch(const std::string& root) = 0;
  // A directory appeared under a watched root (inotify must add watches for it and below it).
  virtual void directory_added(const std::string& path) { (void)path; }
  // Reads everything ready without blocking. Only changes under watched roots are listed.
  virtual void read(ListenerOutput& out) = 0;
};

}  // namespace service::sources::files
