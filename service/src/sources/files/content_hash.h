#pragma once
// SHA-256 of a file's content, read in blocks. Only the first kHashedBytesLimit bytes of a larger file are
// hashed (its size and times still tell a change); the text then says so, so two such hashes are only ever
// compared with each other.

#include <cstdint>
#include <optional>
#include <string>

namespace service::sources::files {

inline constexpr std::int64_t kHashedBytesLimit = 64LL * 1024 * 1024;

// Lower-case hex, prefixed "first64MiB:" when the file was larger than the limit. Nothing when it cannot be
// read.
std::optional<std::string> hash_file_content(const std::string& path, std::int64_t limit = kHashedBytesLimit);
// The same for name in an open directory (AT_FDCWD: name is a path).
std::optional<std::string> hash_file_content_at(int directory, const char* name,
                                                std::int64_t limit = kHashedBytesLimit);

}  // namespace service::sources::files
