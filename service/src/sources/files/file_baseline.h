#pragma once
// The baseline in SQLite: the last known state of every path under the watched roots. The watcher writes a
// path's row in the same transaction as the event its change produced, so after a crash the two agree.

#include "sources/files/file_state.h"
#include "store/sqlite_connection.h"

#include <map>
#include <optional>
#include <string>

namespace service::sources::files {

void create_baseline_table(store::Connection& connection);

std::optional<FileState> baseline_row(store::Connection& connection, const std::string& path);
// Every row of a root (paths under it that belong to no inner root are the caller's to sort out).
std::map<std::string, FileState> baseline_rows_under(store::Connection& connection, const std::string& root);
bool baseline_has_rows_under(store::Connection& connection, const std::string& root);

// Whether a root's baseline was once taken whole, so that what a scan finds differs from something seen. A first
// scan is stored in steps and marked incomplete until its last step; a root with rows but no mark comes from a
// store older than the marks, which took its baseline in one transaction.
bool baseline_complete(store::Connection& connection, const std::string& root);
void mark_baseline(store::Connection& connection, const std::string& root, bool complete);

void put_baseline_row(store::Connection& connection, const std::string& path, const FileState& state);
void delete_baseline_row(store::Connection& connection, const std::string& path);
// A path and everything below it (a directory removed or renamed away).
void delete_baseline_tree(store::Connection& connection, const std::string& path);
// Moves the rows of a renamed directory's contents to the new prefix.
void move_baseline_tree(store::Connection& connection, const std::string& from, const std::string& to);

}  // namespace service::sources::files
