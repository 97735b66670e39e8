/*
 * Reads the settings file only after checking, on the open descriptor, that it is a regular file
 * of at most 1 MiB that root or this process's effective user owns and that no one outside its
 * owner and group can use. A missing file counts as absent only when the default path was used.
 */
#include "platform/private_file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace service::platform {
namespace {

// 1 << 20 bytes is 1 MiB, the figure the size message names.
constexpr off_t kLargestSettingsFile = 1 << 20;

}  // namespace

qw::Result<std::string> read_private_file(const std::string& path, bool path_was_given, bool& absent) {
  absent = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // A file named with --settings must exist; only the default path may be missing.
    if (errno == ENOENT && !path_was_given) {
      absent = true;
      return std::string();
    }
    return qw::fail("settings: " + path + ": " + std::strerror(errno));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat status {};
  // fstat on the open descriptor checks the same file that is then read, even if the path is
  // swapped after open.
  if (fstat(fd, &status) != 0) return qw::fail("settings: " + path + ": " + std::strerror(errno));
  if (!S_ISREG(status.st_mode)) return qw::fail("settings: " + path + ": not a regular file");
  // It may hold delivery credentials: only its owner (root or the service's user) and the service's group read it.
  if ((status.st_mode & (S_IRWXO | S_IWGRP)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    return qw::fail("settings: " + path + ": readable or writable by others (mode " + mode +
                    "); use chmod 0600, or 0640 with the service's group");
  }
  // Owner must be root or the effective uid, so a file someone else planted with tight modes is
  // still refused.
  if (status.st_uid != 0 && status.st_uid != geteuid()) {
    return qw::fail("settings: " + path + ": owned by uid " + std::to_string(status.st_uid) +
                    "; it must belong to root or to the service's user");
  }
  if (status.st_size > kLargestSettingsFile) return qw::fail("settings: " + path + ": larger than 1 MiB");
  std::string text(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t done = 0;
  // Reads until the size fstat gave; a signal interruption is retried.
  while (done < text.size()) {
    const auto n = ::read(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes before that size means the file shrank after fstat.
    if (n <= 0) return qw::fail("settings: " + path + ": " + (n < 0 ? std::strerror(errno) : "shorter than stated"));
    done += static_cast<std::size_t>(n);
  }
  return text;
}

}  // namespace service::platform
