#pragma once
// inotify, one watch per directory under the roots, added as directories appear. Used where fanotify is not
// allowed or the filesystem refuses it. It does not say who made a change. When the per-user watch limit is
// reached the directories left unwatched are said plainly and found by the rescan only.

#include "sources/files/change_listener.h"
#include "sources/files/watched_roots.h"

#include <qw/result.h>

#include <map>
#include <memory>
#include <string>

namespace service::sources::files {

class InotifyListener : public ChangeListener {
 public:
  static qw::Result<std::unique_ptr<InotifyListener>> open(const WatchedRoots& roots);
  ~InotifyListener() override;

  const char* method() const override { return "inotify"; }
  int descriptor() const override { return fd_; }
  qw::Status watch(const std::string& root) override;
  void directory_added(const std::string& path) override;
  void read(ListenerOutput& out) override;

  std::size_t watches() const { return paths_.size(); }

 private:
  InotifyListener(int fd, const WatchedRoots& roots) : fd_(fd), roots_(roots) {}
  // Watches path and every directory below it; false once the limit is reached.
  bool watch_tree(const std::string& path, std::vector<std::string>& problems);
  void moved(const std::string& from, const std::string& to);
  // Removes the watches of path and every directory below it.
  void forget_tree(const std::string& path);

  int fd_ = -1;
  const WatchedRoots& roots_;
  std::map<int, std::string> paths_;  // watch descriptor -> directory
  bool limit_reported_ = false;
  std::vector<std::string> pending_problems_;
};

}  // namespace service::sources::files
