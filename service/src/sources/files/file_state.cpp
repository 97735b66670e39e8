/*
 * Reads one path's FileState with fstatat without following symbolic links. Content is hashed only
 * when size, times or mode say it may have changed. compare_states then ranks the difference
 * between two states.
 */
#include "sources/files/file_state.h"

#include "sources/files/content_hash.h"
#include "sources/files/long_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace service::sources::files {

Difference compare_states(const FileState& before, const FileState& after) {
  // A change in the S_IFMT type bits counts as content, even when size and hash agree.
  if (before.size != after.size || before.hash != after.hash || (before.mode & S_IFMT) != (after.mode & S_IFMT)) {
    return Difference::content;
  }
  if (before.mode != after.mode || before.uid != after.uid || before.gid != after.gid) return Difference::attributes;
  if (before.mtime_ns != after.mtime_ns || before.ctime_ns != after.ctime_ns) return Difference::times_only;
  return Difference::none;
}

bool is_directory(const FileState& state) { return S_ISDIR(state.mode); }

std::optional<FileState> read_file_state(const std::string& path, const FileState* previous) {
  const PathAnchor anchor(path);
  if (!anchor) return std::nullopt;
  return read_file_state_at(anchor.directory(), anchor.name(), previous);
}

std::optional<FileState> read_file_state_at(int directory, const char* name, const FileState* previous) {
  struct stat info {};
  if (::fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  FileState state;
  state.size = S_ISDIR(info.st_mode) ? 0 : info.st_size;  // a directory's size says nothing to a reader
  // Example: 12 s and 5 ns give 12000000005.
  state.mtime_ns = info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec;
  state.ctime_ns = info.st_ctim.tv_sec * 1'000'000'000LL + info.st_ctim.tv_nsec;
  state.mode = info.st_mode;
  state.uid = info.st_uid;
  state.gid = info.st_gid;
  state.device = info.st_dev;
  state.inode = info.st_ino;
  if (S_ISDIR(info.st_mode)) state.mtime_ns = state.ctime_ns = 0;  // entries coming and going are told apart
  // uid and gid are left out of this test because they cannot change what the hash covers.
  const bool unchanged = previous && previous->size == state.size && previous->mtime_ns == state.mtime_ns &&
                         previous->ctime_ns == state.ctime_ns && previous->mode == state.mode;
  if (unchanged) {
    state.hash = previous->hash;
  } else if (S_ISREG(info.st_mode)) {
    // An unreadable file still yields a state, with an empty hash.
    state.hash = hash_file_content_at(directory, name).value_or("");
  } else if (S_ISLNK(info.st_mode)) {
    // st_size is the length of the link target, but some filesystems report 0, hence the 4096
    // fallback. readlinkat adds no terminator, so the returned length bounds the text. If
    // readlinkat fails, the hash stays empty.
    std::vector<char> target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 4096) + 1);
    const auto length = ::readlinkat(directory, name, target.data(), target.size());
    if (length >= 0) state.hash = "link:" + std::string(target.data(), static_cast<std::size_t>(length));
  }
  return state;
}

}  // namespace service::sources::files
