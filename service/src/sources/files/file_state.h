#pragma once
// What the baseline keeps of one path: size, times, mode, owner and a hash of the content (of a symbolic link,
// its target).

#include <cstdint>
#include <optional>
#include <string>

namespace service::sources::files {

struct FileState {
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  std::int64_t mode = 0;  // type and permission bits
  std::int64_t uid = 0;
  std::int64_t gid = 0;
  std::string hash;  // regular files and links; empty for directories and others, or when unreadable
  // Which file this is, read from disk with the rest; not kept in the baseline (a restore or copy changes it).
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

enum class Difference { none, times_only, attributes, content };

// content beats attributes beats times.
Difference compare_states(const FileState& before, const FileState& after);

// lstat and, where the content may have changed (a differing size, mtime or ctime, or no previous state), the
// hash; otherwise the previous hash is kept. Nothing when the path does not exist (or cannot be stat'ed).
// Paths of any length.
std::optional<FileState> read_file_state(const std::string& path, const FileState* previous);
// The same for name in an open directory (AT_FDCWD: name is a path).
std::optional<FileState> read_file_state_at(int directory, const char* name, const FileState* previous);

bool is_directory(const FileState& state);

}  // namespace service::sources::files
