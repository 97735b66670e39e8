/*
 * Opens, stats and names paths of PATH_MAX bytes or more through directory descriptors. open_path
 * walks down from / with openat, one slice shorter than PATH_MAX at a time, and PathAnchor uses it
 * to open a long path's parent so the *at calls get a short name. directory_path_of goes the other
 * way: when /proc cannot name a descriptor, it climbs parent by parent, finding each directory's
 * name in its parent by inode, until an ancestor's path fits.
 */
#include "sources/files/long_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

namespace service::sources::files {
namespace {

// Caps the climb at 65536 parent steps; reaching it gives no path.
constexpr int kMostLevelsClimbed = 1 << 16;

// What /proc says of a descriptor: its path, or ENAMETOOLONG when the kernel cannot name it in a page.
std::optional<std::string> proc_path(int fd) {
  // readlink does not terminate the buffer, and a result that fills it may be cut, so it counts as
  // too long.
  char target[PATH_MAX];
  const auto length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
  if (length < 0) return std::nullopt;
  if (static_cast<std::size_t>(length) >= sizeof target) {
    errno = ENAMETOOLONG;
    return std::nullopt;
  }
  return std::string(target, static_cast<std::size_t>(length));
}

// The name under which parent holds the directory with this device and inode.
std::optional<std::string> name_in(int parent, const struct stat& child) {
  // A fresh descriptor for the listing, which closedir closes, leaves parent open for the caller.
  const int listing = ::openat(parent, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return std::nullopt;
  DIR* handle = ::fdopendir(listing);
  if (!handle) {
    ::close(listing);
    return std::nullopt;
  }
  std::optional<std::string> found;
  while (const dirent* entry = ::readdir(handle)) {
    const std::string name = entry->d_name;
    // d_ino filters cheaply; fstatat then confirms device and inode, since an inode number alone
    // can repeat across filesystems.
    if (name == "." || name == ".." || entry->d_ino != child.st_ino) continue;
    struct stat info {};
    if (::fstatat(parent, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && info.st_dev == child.st_dev &&
        info.st_ino == child.st_ino) {
      found = name;
      break;
    }
  }
  ::closedir(handle);
  return found;
}

}  // namespace

int open_path(const std::string& path, int flags) {
  if (path.size() < PATH_MAX) return ::open(path.c_str(), flags | O_CLOEXEC);
  if (path.empty() || path.front() != '/') {
    errno = EINVAL;
    return -1;
  }
  int directory = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::size_t start = 1;
  // With PATH_MAX 4096 and a 9000-byte path, each round cuts at the last slash within the next
  // 4096 bytes and opens that slice from the previous directory, until under 4096 bytes remain.
  while (directory >= 0 && path.size() - start >= PATH_MAX) {
    const auto slash = path.rfind('/', start + PATH_MAX - 1);
    // No slash in reach means a single component too long for any call; a slash at start means an
    // empty component.
    if (slash == std::string::npos || slash <= start) {
      ::close(directory);
      errno = ENAMETOOLONG;
      return -1;
    }
    const int next = ::openat(directory, path.substr(start, slash - start).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ::close(directory);
    directory = next;
    start = slash + 1;
  }
  if (directory < 0) return -1;
  const int opened = ::openat(directory, path.c_str() + start, flags | O_CLOEXEC);
  const int error = errno;
  ::close(directory);
  errno = error;
  return opened;
}

PathAnchor::PathAnchor(const std::string& path) : directory_(AT_FDCWD), name_(path) {
  if (path.size() < PATH_MAX) return;
  const auto slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) {
    valid_ = false;
    errno = ENAMETOOLONG;
    return;
  }
  directory_ = open_path(path.substr(0, slash), O_PATH | O_DIRECTORY);
  name_ = path.substr(slash + 1);
  // Only a descriptor opened here is closed by the destructor, never AT_FDCWD.
  owned_ = directory_ >= 0;
  valid_ = owned_;
}

PathAnchor::~PathAnchor() {
  if (owned_) ::close(directory_);
}

std::optional<struct stat> lstat_path(const std::string& path) {
  const PathAnchor anchor(path);
  struct stat info {};
  if (!anchor || ::fstatat(anchor.directory(), anchor.name(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return info;
}

bool is_directory_path(const std::string& path) {
  const auto info = lstat_path(path);
  return info && S_ISDIR(info->st_mode);
}

std::optional<std::string> directory_path_of(int directory) {
  if (auto path = proc_path(directory)) return path;
  if (errno != ENAMETOOLONG) return std::nullopt;
  // Too long for /proc: climb until an ancestor's path fits, naming each step down on the way.
  std::vector<std::string> names;
  int current = ::openat(directory, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::optional<std::string> result;
  for (int level = 0; current >= 0 && level < kMostLevelsClimbed; ++level) {
    if (auto path = proc_path(current)) {
      // / becomes empty so that appending "/name" gives "/name" rather than "//name".
      result = *path == "/" ? std::string() : *path;
      break;
    }
    if (errno != ENAMETOOLONG) break;
    struct stat child {};
    if (::fstat(current, &child) != 0) break;
    const int parent = ::openat(current, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) break;
    ::close(current);
    current = parent;
    const auto name = name_in(parent, child);
    if (!name) break;
    names.push_back(*name);
  }
  if (current >= 0) ::close(current);
  if (!result) return std::nullopt;
  // Names were gathered deepest first, so they are appended in reverse: names {c, b} under /a give
  // /a/b/c.
  for (auto name = names.rbegin(); name != names.rend(); ++name) *result += "/" + *name;
  return result;
}

}  // namespace service::sources::files
