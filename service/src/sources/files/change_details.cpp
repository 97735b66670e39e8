#include "sources/files/change_details.h"

#include <grp.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace service::sources::files {
namespace {

bool is_plain_sha256(const std::string& hash) {
  return hash.size() == 64 &&
         std::all_of(hash.begin(), hash.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

nlohmann::json state_json(const FileState& state) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(state.mode & 07777));
  nlohmann::json json{{"mode", mode},
                      {"size", state.size},
                      {"owner", user_name(static_cast<unsigned>(state.uid))},
                      {"group", group_name(static_cast<unsigned>(state.gid))}};
  // A hash of the whole content only: a link's target or a very large file's first part is not one.
  if (S_ISREG(static_cast<mode_t>(state.mode)) && is_plain_sha256(state.hash)) json["sha256"] = state.hash;
  return json;
}

}  // namespace

std::string group_name(unsigned gid) {
  group entry{};
  group* found = nullptr;
  std::vector<char> buffer(4096);
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) return found->gr_name;
  return std::to_string(gid);
}

std::string change_details(const FileState* before, const FileState* after, const Actor& actor) {
  nlohmann::json json = nlohmann::json::object();
  if (before) json["before"] = state_json(*before);
  if (after) json["after"] = state_json(*after);
  if (!actor.user.empty()) json["user"] = actor.user;
  if (!actor.process.empty()) json["process"] = actor.process;
  if (actor.pid > 0 && !actor.process.empty()) json["pid"] = actor.pid;
  if (json.empty()) return {};
  // A user or process name is the system's text and need not be UTF-8.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace service::sources::files
