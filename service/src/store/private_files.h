#pragma once
// The database holds the alert contacts. It and its side files are readable by their owner only whatever the
// umask and however they came to exist, and each directory made for it is private to the owner. Directories
// that already exist are left as they are: they may be the user's own (a --db in /tmp, say).

#include <qw/result.h>

#include <string>

namespace service::store {

// Creates the database file, private from its first moment, unless it exists.
qw::Status create_private_file_if_missing(const std::string& path);

// Creates the missing directories above the file, each with mode 0700.
qw::Status make_private_directories(const std::string& database_path);

// Mode 0600 for the database and those of its -wal, -shm and -journal files that exist.
qw::Status make_database_files_private(const std::string& database_path);

}  // namespace service::store
