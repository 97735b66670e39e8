/*
 * Hashes a file's content with nettle's SHA-256, reading at most limit bytes in 256 KiB blocks
 * from a descriptor opened relative to a directory. hash_file_content resolves the path through
 * PathAnchor and hands its directory and name on to hash_file_content_at. Either gives nothing
 * when the file cannot be opened or read.
 */
#include "sources/files/content_hash.h"

#include "sources/files/long_path.h"

#include <fcntl.h>
#include <nettle/sha2.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace service::sources::files {

std::optional<std::string> hash_file_content(const std::string& path, std::int64_t limit) {
  const PathAnchor anchor(path);
  if (!anchor) return std::nullopt;
  return hash_file_content_at(anchor.directory(), anchor.name(), limit);
}

std::optional<std::string> hash_file_content_at(int directory, const char* name, std::int64_t limit) {
  // O_NOATIME spares the disk a write per hash where we own the file (or are root); O_NONBLOCK keeps a FIFO that
  // slipped past the type check from blocking the watcher.
  int fd = ::openat(directory, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOATIME);
  // O_NOATIME fails with EPERM on a file the process neither owns nor may override, so it is
  // opened again without that flag.
  if (fd < 0 && errno == EPERM) fd = ::openat(directory, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  sha256_ctx context;
  sha256_init(&context);
  std::vector<std::uint8_t> block(256 * 1024);
  std::int64_t hashed = 0;
  bool truncated = false;
  for (;;) {
    // wanted shrinks to what is left of limit. After 63.5 MiB of a 64 MiB limit it asks for 0.5
    // MiB, and at exactly the limit it asks for 0.
    const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(block.size(), limit - hashed));
    if (wanted == 0) {
      // At the limit, one more byte tells whether the file goes on, so a file of exactly limit
      // bytes is not marked truncated.
      std::uint8_t probe = 0;
      truncated = ::read(fd, &probe, 1) > 0;
      break;
    }
    const auto got = ::read(fd, block.data(), wanted);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    sha256_update(&context, static_cast<std::size_t>(got), block.data());
    hashed += got;
  }
  ::close(fd);
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof digest, digest);
  static constexpr char kHex[] = "0123456789abcdef";
  // The prefix names the limit in whole MiB: 64 MiB gives "first64MiB:".
  std::string text = truncated ? "first" + std::to_string(limit / (1024 * 1024)) + "MiB:" : "";
  for (const auto byte : digest) {
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

}  // namespace service::sources::files
