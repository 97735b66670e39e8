#pragma once
// A real-time source of file changes from the kernel (fanotify or inotify), read by the watcher's thread when its
// descriptor is ready.

#include "sources/files/file_change.h"

#include <qw/result.h>

#include <string>
#include <vector>

namespace service::sources::files {

struct ListenerOutput {
  std::vector<FileChange> changes;
  bool overflow = false;              // the kernel dropped events: only a rescan knows what they were
  std::vector<std::string> problems;  // said once each, plainly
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
