#pragma once
// fanotify on whole filesystems, reporting the directory and the name of each change (FAN_REPORT_DFID_NAME), with
// the pid of the process that made it. Needs CAP_SYS_ADMIN (to init) and CAP_DAC_READ_SEARCH (to turn the
// directory handles back into paths). A filesystem mark sees every change on that filesystem, so events outside
// the roots are dropped here, with the directory paths cached by handle. Where the kernel has it, each event on a
// file also carries the file's own handle (FAN_REPORT_FID): a file under a root written through a hard link
// outside it is then told by the file it is, not by the name used.

#include "sources/files/change_listener.h"
#include "sources/files/watched_roots.h"

#include <qw/result.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>

namespace service::sources::files {

class FanotifyListener : public ChangeListener {
 public:
  // Fails when fanotify is not allowed here (no CAP_SYS_ADMIN) or the kernel lacks it.
  static qw::Result<std::unique_ptr<FanotifyListener>> open(const WatchedRoots& roots);
  ~FanotifyListener() override;

  const char* method() const override { return "fanotify"; }
  int descriptor() const override { return fd_; }
  // Marks root's filesystem once; fails when the filesystem refuses (no file handles, btrfs subvolumes, …).
  qw::Status watch(const std::string& root) override;
  void read(ListenerOutput& out) override;

 private:
  FanotifyListener(int fd, const WatchedRoots& roots) : fd_(fd), roots_(roots) {}
  // The directory's path, or empty when it cannot be resolved (deleted, or on no filesystem of ours).
  std::string directory_path(const void* fsid, const void* handle);
  // A descriptor (O_PATH) on what handle names, or -1.
  int open_handle(const void* fsid, const void* handle);
  // The device and inode of the file a handle names; false when it is gone or on no filesystem of ours.
  bool file_identity(const void* fsid, const void* handle, std::uint64_t& device, std::uint64_t& inode);

  int fd_ = -1;
  const WatchedRoots& roots_;
  bool rename_events_ = true;               // FAN_RENAME (one event with both names) where the kernel has it
  std::map<std::string, int> filesystems_;  // fsid bytes -> a descriptor on that filesystem, for open_by_handle_at
  std::unordered_map<std::string, std::string> directories_;  // fsid + handle bytes -> path ("" outside)
};

}  // namespace service::sources::files
