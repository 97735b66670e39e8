/*
 * Windows versions of the store's private-file helpers. The database file and any missing
 * directories above it are created with the private descriptor already attached, so they are never
 * open to others. The access list of the database and its side files is then reset each start with
 * make_private.
 */
#include "store/private_files.h"

#include "store/missing_directories.h"

#include "platform/windows/private_acl.h"

#include <windows.h>

#include <filesystem>
#include <vector>

namespace service::store {

qw::Status create_private_file_if_missing(const std::string& path) {
  auto descriptor = platform::private_descriptor(false);
  if (!descriptor) return qw::fail("cannot create database " + path + ": " + descriptor.error().message);
  // FALSE: the handle is not inherited by child processes.
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.value().get(), FALSE};
  const std::wstring name = std::filesystem::path(path).wstring();
  // CREATE_NEW: a file already there keeps its content; its access list is set right after, as for every start.
  HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return {};
  }
  const DWORD code = GetLastError();
  // An existing file is success; the access-list reset comes later.
  if (code == ERROR_FILE_EXISTS) return {};
  return qw::fail("cannot create database " + path + ": " + platform::system_error_text(code));
}

qw::Status make_private_directories(const std::string& database_path) {
  const auto missing = missing_directories_above(database_path);
  if (missing.empty()) return {};
  // A directory descriptor, so files made inside inherit the private entries.
  auto descriptor = platform::private_descriptor(true);
  if (!descriptor) return qw::fail("cannot create " + missing.front().string() + ": " + descriptor.error().message);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.value().get(), FALSE};
  for (const auto& directory : missing) {
    // Private from the moment it exists, as mkdir with mode 0700 is.
    if (!CreateDirectoryW(directory.wstring().c_str(), &attributes) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return qw::fail("cannot create " + directory.string() + ": " + platform::system_error_text(GetLastError()));
    }
  }
  return {};
}

qw::Status make_database_files_private(const std::string& database_path) {
  // The empty suffix is the database file itself; the rest are side files that may sit beside it.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const std::filesystem::path file = database_path + suffix;
    std::error_code error;
    // A missing file, or one whose existence cannot be checked, is skipped.
    if (!std::filesystem::exists(file, error)) continue;
    // The first failure stops the loop and is returned with the path named.
    if (auto made = platform::make_private(file, false); !made) return made;
  }
  return {};
}

}  // namespace service::store
