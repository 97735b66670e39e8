/*
 * Watches each directory under the roots with its own inotify watch and keeps a map from watch
 * descriptor to directory, so that each event's name can be made into a full path. watch and
 * directory_added add watches for a whole tree and hold any limit problem until the next read.
 * read drains the queue, pairs rename halves by cookie, and watches new directories as they are
 * reported. It also rewrites or drops mapped paths when directories move, and reports roots
 * removed or moved away.
 */
#include "sources/files/inotify_listener.h"

#include "sources/files/long_path.h"
#include "sources/files/tree_scan.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>

namespace service::sources::files {
namespace {

// IN_ONLYDIR makes an add fail on anything but a directory, IN_DONT_FOLLOW keeps a link from being
// watched through, and IN_EXCL_UNLINK stops events for children already unlinked.
constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW | IN_EXCL_UNLINK | IN_ONLYDIR;

std::string watch_limit() {
  std::ifstream file("/proc/sys/fs/inotify/max_user_watches");
  std::string value;
  file >> value;
  return value.empty() ? "?" : value;
}

// inotify_add_watch for a directory path of any length: past PATH_MAX through a descriptor opened in steps.
int add_watch(int inotify, const std::string& path) {
  if (path.size() < PATH_MAX) return inotify_add_watch(inotify, path.c_str(), kMask);
  const int directory = open_path(path, O_PATH | O_DIRECTORY | O_NOFOLLOW);
  if (directory < 0) return -1;
  // IN_DONT_FOLLOW is dropped because the /proc/self/fd link itself must be followed to reach the
  // directory; O_NOFOLLOW on the open already refused a final symlink.
  const int wd =
      inotify_add_watch(inotify, ("/proc/self/fd/" + std::to_string(directory)).c_str(), kMask & ~IN_DONT_FOLLOW);
  // close may change errno, and watch_tree reads it after a failed add to tell ENOSPC.
  const int error = errno;
  ::close(directory);
  errno = error;
  return wd;
}

}  // namespace

qw::Result<std::unique_ptr<InotifyListener>> InotifyListener::open(const WatchedRoots& roots) {
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return qw::fail(std::string("inotify is not available: ") + std::strerror(errno));
  return std::unique_ptr<InotifyListener>(new InotifyListener(fd, roots));
}

InotifyListener::~InotifyListener() {
  if (fd_ >= 0) ::close(fd_);
}

bool InotifyListener::watch_tree(const std::string& path, std::vector<std::string>& problems) {
  for (const auto& listed : list_tree(path, roots_)) {
    if (!listed.is_directory) continue;
    const auto& entry = listed.path;
    const int wd = add_watch(fd_, entry);
    if (wd >= 0) {
      // Adding a watch to a directory already watched returns its existing descriptor, so this
      // only refreshes the path it maps to.
      paths_[wd] = entry;
      continue;
    }
    // Past the limit no later add can succeed, so the walk stops; limit_reported_ is never reset,
    // so the problem is said once for the listener's life.
    if (errno == ENOSPC) {
      if (!limit_reported_) {
        problems.push_back("inotify watch limit reached (fs.inotify.max_user_watches = " + watch_limit() + ") at " +
                           entry + ": directories left unwatched are checked by the rescan only");
        limit_reported_ = true;
      }
      return false;
    }
  }
  return true;
}

qw::Status InotifyListener::watch(const std::string& root) {
  std::vector<std::string> problems;
  // watch returns no problem list, so problems wait in pending_problems_ until read hands them on.
  watch_tree(root, problems);
  pending_problems_.insert(pending_problems_.end(), problems.begin(), problems.end());
  return {};
}

void InotifyListener::directory_added(const std::string& path) { watch_tree(path, pending_problems_); }

// Rewrites every mapped path under from to the same place under to: with from /a/b and to /x,
// /a/b/c becomes /x/c.
void InotifyListener::moved(const std::string& from, const std::string& to) {
  for (auto& [wd, path] : paths_) {
    if (path_is_under(path, from)) path = to + path.substr(from.size());
  }
}

void InotifyListener::read(ListenerOutput& out) {
  out.problems.insert(out.problems.end(), pending_problems_.begin(), pending_problems_.end());
  pending_problems_.clear();
  alignas(inotify_event) char buffer[64 * 1024];
  struct Move {
    std::uint32_t cookie;
    std::string path;
    bool directory;
  };
  // Rename halves are paired only within one call; a MOVED_FROM whose MOVED_TO is not read before
  // the queue empties ends as a deletion below.
  std::vector<Move> moves_from;
  for (;;) {
    const auto length = ::read(fd_, buffer, sizeof buffer);
    if (length < 0 && errno == EINTR) continue;
    if (length <= 0) break;
    for (const char* at = buffer; at < buffer + length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      at += sizeof(inotify_event) + event->len;
      // The kernel dropped events, so which paths changed is unknown.
      if (event->mask & IN_Q_OVERFLOW) {
        out.overflow = true;
        continue;
      }
      const auto watched = paths_.find(event->wd);
      // IN_IGNORED comes when a watch ends; only then is the mapping erased, so a root's
      // DELETE_SELF, which comes first, still resolves here.
      if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
        if (watched == paths_.end()) continue;
        const auto gone = watched->second;
        if (event->mask & IN_IGNORED) paths_.erase(watched);
        const auto& roots = roots_.roots();
        // Only roots are reported gone; a subdirectory going away shows as a change in its parent.
        if (std::find(roots.begin(), roots.end(), gone) == roots.end()) continue;
        if (std::find(out.roots_gone.begin(), out.roots_gone.end(), gone) == out.roots_gone.end())
          out.roots_gone.push_back(gone);
        // A root moved away keeps its watches, which would report its new place under the old name.
        if (event->mask & IN_MOVE_SELF) forget_tree(gone);
        continue;
      }
      if (watched == paths_.end()) continue;
      const std::string name = event->len > 0 ? std::string(event->name) : std::string();
      if (name.empty()) continue;
      const std::string path = watched->second == "/" ? "/" + name : watched->second + "/" + name;
      if (roots_.ignored(path) || !roots_.root_of(path)) continue;
      const bool directory = (event->mask & IN_ISDIR) != 0;
      auto add = [&](ChangeKind kind, const std::string& at_path, const std::string& new_path = "") {
        out.changes.push_back({kind, at_path, new_path, directory, 0});
      };
      if (event->mask & IN_MOVED_FROM) {
        moves_from.push_back({event->cookie, path, directory});
      } else if (event->mask & IN_MOVED_TO) {
        const auto from = std::find_if(moves_from.begin(), moves_from.end(),
                                       [&](const Move& move) { return move.cookie == event->cookie; });
        if (from != moves_from.end()) {
          // Mapped paths are rewritten before later events in this batch are resolved, so those
          // events already name the new place.
          if (directory) moved(from->path, path);
          add(ChangeKind::renamed, from->path, path);
          moves_from.erase(from);
        } else {
          // A move in from outside every watched directory reads as a creation, and a directory
          // arriving so has no watches yet.
          add(ChangeKind::created, path);
          if (directory) watch_tree(path, out.problems);
        }
      } else if (event->mask & IN_CREATE) {
        add(ChangeKind::created, path);
        if (directory) watch_tree(path, out.problems);
      } else if (event->mask & IN_DELETE) {
        add(ChangeKind::deleted, path);
      } else if (event->mask & IN_CLOSE_WRITE) {
        add(ChangeKind::modified, path);
      } else if (event->mask & IN_ATTRIB) {
        add(ChangeKind::attributes, path);
      }
    }
  }
  // Moved away out of every watched directory: gone, as far as the roots are concerned.
  for (const auto& move : moves_from) {
    out.changes.push_back({ChangeKind::deleted, move.path, "", move.directory, 0});
    // Its watches would go on reporting changes under a path that no longer holds them.
    if (move.directory) forget_tree(move.path);
  }
}

// Each removed watch makes the kernel queue IN_IGNORED, which read then finds unmapped and skips.
void InotifyListener::forget_tree(const std::string& path) {
  for (auto it = paths_.begin(); it != paths_.end();) {
    if (path_is_under(it->second, path)) {
      inotify_rm_watch(fd_, it->first);
      it = paths_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace service::sources::files
