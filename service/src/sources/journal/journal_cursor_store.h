#pragma once
// A journal source's position, kept in the store beside the events it produced: call both inside one transaction
// on the writer connection, so a restart or a kill -9 resumes exactly after the last committed entry.

#include "store/sqlite_connection.h"

#include <optional>
#include <string>

namespace service::sources::journal {

std::optional<std::string> load_cursor(store::Connection& connection, const std::string& source);
void save_cursor(store::Connection& connection, const std::string& source, const std::string& cursor);

}  // namespace service::sources::journal
