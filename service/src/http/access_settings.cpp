/*
 * Reads the access section through SectionReader, then checks that the group is a valid group
 * name, and gives the help text for the section.
 */
#include "http/access_settings.h"

#include "settings/settings_reading.h"

#include <algorithm>
#include <cctype>

namespace service::http {
namespace {

// What group names are made of on Linux (useradd, systemd-sysusers): letters, digits, '.', '_', '-'; no '-' first.
bool is_group_name(const std::string& name) {
  // "-wheel" fails on its first character and a 33-character name on its length; "ops.team_1"
  // passes.
  return !name.empty() && name.size() <= 32 && name.front() != '-' && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
  });
}

}  // namespace

qw::Result<AccessSettings> parse_access_settings(const nlohmann::json& section) {
  AccessSettings access;
  settings::SectionReader reader("access", section);
  reader.text("group", access.group);
  // Reader errors come back as they are, before the name is checked.
  if (auto read = reader.finish(); !read) return qw::fail(read.error().message);
  // The check covers whatever the field holds after reading, the default included.
  if (!is_group_name(access.group)) {
    return qw::fail("access.group: must be a group name (letters, digits, '.', '_' and '-', at most 32)");
  }
  return access;
}

std::string access_settings_help() {
  return R"(  access.group          "quellwatch"  besides root and the service's own user, only members of this group
                        (supplementary or primary) may use the service; others are answered 403
)";
}

}  // namespace service::http
