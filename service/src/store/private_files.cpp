#include "store/private_files.h"

#include "store/missing_directories.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace service::store {

qw::Status create_private_file_if_missing(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // O_EXCL refuses a symbolic link even when nothing is at its end yet: create the file it leads to.
  struct stat target {};
  if (fd < 0 && errno == EEXIST && ::stat(path.c_str(), &target) != 0 && errno == ENOENT) {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  }
  if (fd >= 0) {
    ::close(fd);
  } else if (errno != EEXIST) {
    return qw::fail("cannot create database " + path + ": " + std::strerror(errno));
  }
  return {};
}

qw::Status make_private_directories(const std::string& database_path) {
  const auto missing = missing_directories_above(database_path);
  for (const auto& directory : missing) {
    // mkdir applies the umask; chmod sets the mode exactly.
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
      return qw::fail("cannot create " + directory.string() + ": " + std::strerror(errno));
    }
    if (::chmod(directory.c_str(), 0700) != 0) {
      return qw::fail("cannot make " + directory.string() + " private: " + std::strerror(errno));
    }
  }
  return {};
}

qw::Status make_database_files_private(const std::string& database_path) {
  // SQLite names the side files after the path a symbolic link leads to, not after the link.
  std::vector<std::string> bases{database_path};
  std::error_code error;
  if (const auto real = std::filesystem::canonical(database_path, error); !error && real != database_path) {
    bases.push_back(real.string());
  }
  for (const auto& base : bases) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      const auto file = base + suffix;
      if (::chmod(file.c_str(), 0600) != 0 && errno != ENOENT) {
        return qw::fail("cannot make " + file + " private: " + std::strerror(errno));
      }
    }
  }
  return {};
}

}  // namespace service::store
