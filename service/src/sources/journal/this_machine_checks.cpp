/*
 * Answers ThisMachineChecks' two questions through one shared cache helper. is_system_file checks
 * the file and then each directory above it, and user_name parses a decimal uid and asks
 * platform::local_user_name. kept_or_looked_up returns a stored answer younger than kKeptFor,
 * otherwise looks the key up again and stores the answer with the current time.
 */
#include "sources/journal/this_machine_checks.h"

#include "platform/local_accounts.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <vector>

namespace service::sources::journal {
namespace {

bool owned_by_root_and_closed(const struct stat& status) {
  return status.st_uid == 0 && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool check_system_file(const std::string& path) {
  struct stat status {};
  // lstat does not follow a symbolic link at the path, so the link itself fails S_ISREG and is
  // never judged by its target.
  if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || !owned_by_root_and_closed(status)) {
    return false;
  }
  // Whoever may write a directory on the way may swap the file.
  for (auto directory = std::filesystem::path(path).parent_path(); !directory.empty();
       directory = directory.parent_path()) {
    // Each parent is checked with stat, so a linked directory is judged by its target; for
    // /usr/bin/sudo the loop checks /usr/bin, /usr, then /.
    if (stat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || !owned_by_root_and_closed(status)) {
      return false;
    }
    // The parent of / is / itself, so without this stop the loop would never end on an absolute
    // path.
    if (directory == directory.root_path()) break;
  }
  return true;
}

std::optional<std::string> look_up_user(const std::string& uid_text) {
  uid_t uid = 0;
  const auto [end, error] = std::from_chars(uid_text.data(), uid_text.data() + uid_text.size(), uid);
  // Text that is not entirely digits, such as "1000x", gets no uid and no lookup.
  if (error != std::errc() || end != uid_text.data() + uid_text.size()) return std::nullopt;
  return platform::local_user_name(uid);
}

template <class Map, class Look>
auto kept_or_looked_up(Map& map, std::size_t most, const std::string& key, Look look) {
  const auto now = ThisMachineChecks::Clock::now();
  if (const auto it = map.find(key); it != map.end() && now - it->second.checked < ThisMachineChecks::kKeptFor) {
    return it->second.value;
  }
  // A full map is emptied whole rather than trimmed, so it never holds more than kMostKept
  // entries.
  if (map.size() >= most) map.clear();
  auto value = look(key);
  map.insert_or_assign(key, typename Map::mapped_type{value, now});
  return value;
}

}  // namespace

bool ThisMachineChecks::is_system_file(const std::string& path) {
  return kept_or_looked_up(files_, kMostKept, path, check_system_file);
}

std::optional<std::string> ThisMachineChecks::user_name(const std::string& uid) {
  return kept_or_looked_up(users_, kMostKept, uid, look_up_user);
}

}  // namespace service::sources::journal
