/*
 * Watches whole filesystems through fanotify marks and turns each event into changes under the
 * watched roots. watch marks a root's filesystem once and keeps a descriptor on it, keyed by fsid,
 * which open_handle needs to reopen the directory handles that events carry. directory_path turns
 * those handles into paths, cached by fsid plus handle bytes. read walks each event's info
 * records, joins the directory path with the name, and drops paths outside the roots or ignored. A
 * file changed by a name outside the roots is reported by device and inode instead, through its
 * own handle.
 */
#include "sources/files/fanotify_listener.h"

#include "sources/files/long_path.h"

#include <fcntl.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace service::sources::files {
namespace {

// FAN_ONDIR makes events on directories themselves reported too, flagged with FAN_ONDIR in the
// event mask.
constexpr std::uint64_t kBaseMask = FAN_CREATE | FAN_DELETE | FAN_CLOSE_WRITE | FAN_ATTRIB | FAN_ONDIR;
// The bound on directories_: at the bound the whole cache is dropped, not single entries.
constexpr std::size_t kMostDirectoriesCached = 65536;

// The raw fsid bytes serve as the map key, so two filesystems match only when their fsids are
// equal byte for byte.
std::string fsid_key(const void* fsid) { return std::string(static_cast<const char*>(fsid), sizeof(__kernel_fsid_t)); }

struct NamedDirectory {
  const void* fsid = nullptr;
  const file_handle* handle = nullptr;
  std::string name;
};

// The name follows the handle's bytes, NUL-terminated.
NamedDirectory named_directory(const fanotify_event_info_fid* info) {
  const auto* handle = reinterpret_cast<const file_handle*>(info->handle);
  // handle_bytes counts only f_handle's bytes, so the name starts right after them.
  const char* name = reinterpret_cast<const char*>(handle->f_handle) + handle->handle_bytes;
  return {&info->fsid, handle, name};
}

std::string joined(const std::string& directory, const std::string& name) {
  // An empty name or "." is the directory itself. ("/", "etc") gives "/etc", and ("/etc",
  // "passwd") gives "/etc/passwd".
  if (name.empty() || name == ".") return directory;
  return directory == "/" ? "/" + name : directory + "/" + name;
}

}  // namespace

qw::Result<std::unique_ptr<FanotifyListener>> FanotifyListener::open(const WatchedRoots& roots) {
  constexpr unsigned kFlags = FAN_CLASS_NOTIF | FAN_REPORT_DFID_NAME | FAN_NONBLOCK | FAN_CLOEXEC;
  constexpr unsigned kEventFlags = O_RDONLY | O_CLOEXEC | O_LARGEFILE;
  // FAN_REPORT_FID is tried first. Without it, events carry no file handle, object stays null in
  // read, and no inode changes are ever reported.
  int fd = fanotify_init(kFlags | FAN_REPORT_FID, kEventFlags);
  if (fd < 0 && errno == EINVAL) fd = fanotify_init(kFlags, kEventFlags);  // before Linux 5.9: names only
  if (fd < 0) return qw::fail(std::string("fanotify is not available: ") + std::strerror(errno));
  // The constructor is private, so make_unique cannot reach it.
  return std::unique_ptr<FanotifyListener>(new FanotifyListener(fd, roots));
}

FanotifyListener::~FanotifyListener() {
  for (const auto& [key, descriptor] : filesystems_) ::close(descriptor);
  if (fd_ >= 0) ::close(fd_);
}

qw::Status FanotifyListener::watch(const std::string& root) {
  const int directory = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return qw::fail(root + ": " + std::strerror(errno));
  struct statfs info {};
  if (::fstatfs(directory, &info) != 0) {
    const int error = errno;
    ::close(directory);
    return qw::fail(root + ": " + std::strerror(error));
  }
  const auto key = fsid_key(&info.f_fsid);
  // A further root on a filesystem already marked needs nothing more, since the filesystem mark
  // already sees it.
  if (filesystems_.count(key)) {
    ::close(directory);
    return {};
  }
  auto mark = [&](std::uint64_t mask) {
    return fanotify_mark(fd_, FAN_MARK_ADD | FAN_MARK_FILESYSTEM, mask, directory, nullptr);
  };
  // FAN_RENAME is tried first. After one EINVAL it stays off for every later filesystem, which
  // then get FAN_MOVED_FROM and FAN_MOVED_TO.
  int marked = mark(kBaseMask | (rename_events_ ? FAN_RENAME : FAN_MOVED_FROM | FAN_MOVED_TO));
  if (marked != 0 && errno == EINVAL && rename_events_) {
    rename_events_ = false;  // before Linux 5.17
    marked = mark(kBaseMask | FAN_MOVED_FROM | FAN_MOVED_TO);
  }
  if (marked != 0) {
    const int error = errno;
    ::close(directory);
    return qw::fail("fanotify refused the filesystem of " + root + ": " + std::strerror(error));
  }
  // The descriptor stays open until the destructor, as the mount that open_by_handle_at resolves
  // handles against.
  filesystems_[key] = directory;
  return {};
}

int FanotifyListener::open_handle(const void* fsid, const void* handle_bytes) {
  const auto* handle = static_cast<const file_handle*>(handle_bytes);
  const auto filesystem = filesystems_.find(fsid_key(fsid));
  if (filesystem == filesystems_.end()) return -1;
  // open_by_handle_at takes a non-const file_handle, so the event's header and handle_bytes are
  // copied into a buffer of their own.
  std::vector<char> copy(sizeof(file_handle) + handle->handle_bytes);
  std::memcpy(copy.data(), handle, copy.size());
  // O_PATH gives a descriptor for fstat and path lookup without opening the content.
  return open_by_handle_at(filesystem->second, reinterpret_cast<file_handle*>(copy.data()), O_PATH | O_CLOEXEC);
}

bool FanotifyListener::file_identity(const void* fsid, const void* handle, std::uint64_t& device,
                                     std::uint64_t& inode) {
  const int opened = open_handle(fsid, handle);
  if (opened < 0) return false;
  struct stat info {};
  // Only a regular file gives true. device and inode are written even when it is false, so callers
  // go by the result.
  const bool known = ::fstat(opened, &info) == 0 && S_ISREG(info.st_mode);
  ::close(opened);
  device = info.st_dev;
  inode = info.st_ino;
  return known;
}

std::string FanotifyListener::directory_path(const void* fsid, const void* handle_bytes) {
  const auto* handle = static_cast<const file_handle*>(handle_bytes);
  std::string key = fsid_key(fsid);
  // The key is the fsid followed by the whole file_handle, header and bytes, so equal handles on
  // different filesystems stay apart.
  key.append(reinterpret_cast<const char*>(handle), sizeof(file_handle) + handle->handle_bytes);
  if (const auto cached = directories_.find(key); cached != directories_.end()) return cached->second;

  std::string path;
  if (const int opened = open_handle(fsid, handle); opened >= 0) {
    path = directory_path_of(opened).value_or("");
    ::close(opened);
  }
  if (path.empty() || path.find(" (deleted)") != std::string::npos) return "";  // not cached: it may come back
  if (directories_.size() >= kMostDirectoriesCached) directories_.clear();
  directories_[key] = path;
  return path;
}

void FanotifyListener::read(ListenerOutput& out) {
  // The buffer is aligned so events can be read in place. The loop rereads until read returns 0 or
  // fails, and on this FAN_NONBLOCK descriptor EAGAIN ends it.
  alignas(fanotify_event_metadata) char buffer[64 * 1024];
  for (;;) {
    const auto length = ::read(fd_, buffer, sizeof buffer);
    if (length < 0 && errno == EINTR) continue;
    if (length <= 0) return;
    auto* event = reinterpret_cast<const fanotify_event_metadata*>(buffer);
    auto remaining = static_cast<ssize_t>(length);
    for (; FAN_EVENT_OK(event, remaining); event = FAN_EVENT_NEXT(event, remaining)) {
      // An overflow event names no file and only sets overflow.
      if (event->mask & FAN_Q_OVERFLOW) {
        out.overflow = true;
        continue;
      }
      NamedDirectory plain, old_name, new_name;
      const fanotify_event_info_fid* object = nullptr;
      const char* info = reinterpret_cast<const char*>(event) + event->metadata_len;
      const char* end = reinterpret_cast<const char*>(event) + event->event_len;
      // Info records follow the metadata up to event_len. A record of length 0 ends the walk, as
      // stepping by it would never advance.
      while (info + sizeof(fanotify_event_info_header) <= end) {
        const auto* header = reinterpret_cast<const fanotify_event_info_header*>(info);
        if (header->len == 0) break;
        const auto* fid = reinterpret_cast<const fanotify_event_info_fid*>(info);
        if (header->info_type == FAN_EVENT_INFO_TYPE_DFID_NAME) plain = named_directory(fid);
        if (header->info_type == FAN_EVENT_INFO_TYPE_OLD_DFID_NAME) old_name = named_directory(fid);
        if (header->info_type == FAN_EVENT_INFO_TYPE_NEW_DFID_NAME) new_name = named_directory(fid);
        // This record is the file's own handle, present only when the group has FAN_REPORT_FID.
        if (header->info_type == FAN_EVENT_INFO_TYPE_FID) object = fid;
        info += header->len;
      }
      const bool directory = (event->mask & FAN_ONDIR) != 0;
      auto path_of = [&](const NamedDirectory& named) -> std::string {
        if (!named.handle) return "";
        const auto parent = directory_path(named.fsid, named.handle);
        if (parent.empty()) return "";
        return joined(parent, named.name);
      };
      auto relevant = [&](const std::string& path) {
        return !path.empty() && roots_.root_of(path) && !roots_.ignored(path);
      };
      auto add = [&](ChangeKind kind, const std::string& path, const std::string& new_path = "") {
        out.changes.push_back({kind, path, new_path, directory, static_cast<int>(event->pid)});
      };
      auto note_root_gone = [&](const std::string& path) {
        const auto& all = roots_.roots();
        if (std::find(all.begin(), all.end(), path) != all.end()) out.roots_gone.push_back(path);
      };

      // A FAN_RENAME event carries both names. Inside to inside is a rename, inside to outside a
      // deletion, and outside to inside a creation: with /etc a root and /tmp not, moving /tmp/x
      // to /etc/x reports created /etc/x.
      if (event->mask & FAN_RENAME) {
        const auto from = path_of(old_name);
        const auto to = path_of(new_name);
        if (directory) directories_.clear();  // paths below it changed
        // A moved directory may be a root itself; roots_gone gets it only when the old path equals
        // a root exactly.
        if (directory) note_root_gone(from);
        if (relevant(from) && relevant(to)) {
          add(ChangeKind::renamed, from, to);
        } else if (relevant(from)) {
          add(ChangeKind::deleted, from);
        } else if (relevant(to)) {
          add(ChangeKind::created, to);
        }
        continue;
      }
      const auto path = path_of(plain);
      // Any move or deletion of a directory clears the whole cache, since cached paths below it
      // may now be wrong.
      if ((event->mask & (FAN_MOVED_FROM | FAN_MOVED_TO | FAN_DELETE)) && directory) directories_.clear();
      if ((event->mask & (FAN_MOVED_FROM | FAN_DELETE)) && directory) note_root_gone(path);
      if (!relevant(path)) {
        // Written or changed through a name outside the roots: maybe a hard link to a file under one.
        std::uint64_t device = 0, inode = 0;
        // Only writes and attribute changes to files are followed by identity, and only when the
        // event carried the file's own handle.
        if (object && !directory && (event->mask & (FAN_CLOSE_WRITE | FAN_ATTRIB)) &&
            file_identity(&object->fsid, object->handle, device, inode)) {
          const auto kind = (event->mask & FAN_CLOSE_WRITE) ? ChangeKind::modified : ChangeKind::attributes;
          out.inode_changes.push_back({kind, device, inode, static_cast<int>(event->pid)});
        }
        continue;
      }
      // One event may carry several bits, so each kind that matches is added, in the order
      // created, modified, attributes, deleted.
      if (event->mask & (FAN_CREATE | FAN_MOVED_TO)) add(ChangeKind::created, path);
      if (event->mask & FAN_CLOSE_WRITE) add(ChangeKind::modified, path);
      if (event->mask & FAN_ATTRIB) add(ChangeKind::attributes, path);
      if (event->mask & (FAN_DELETE | FAN_MOVED_FROM)) add(ChangeKind::deleted, path);
    }
  }
}

}  // namespace service::sources::files
