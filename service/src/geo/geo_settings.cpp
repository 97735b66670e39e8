/*
 * Reads the geo section key by key, stopping at the first unknown key or bad entry, and gives the
 * help text for it.
 */
#include "geo/geo_settings.h"

namespace service::geo {

qw::Result<GeoSettings> parse_geo_settings(const nlohmann::json& section) {
  GeoSettings settings;
  for (const auto& [key, value] : section.items()) {
    // When the key is absent the list stays empty.
    if (key == "databases") {
      if (!value.is_array()) return qw::fail("databases: must be a list of mmdb file paths");
      for (std::size_t i = 0; i < value.size(); ++i) {
        const auto& entry = value[i];
        // A path passes only if it is a non-empty string starting with '/'; the message names the
        // index, as in "databases[2]: ...".
        if (!entry.is_string() || entry.get<std::string>().empty() || entry.get<std::string>().front() != '/') {
          return qw::fail("databases[" + std::to_string(i) + "]: must be an absolute file path");
        }
        settings.databases.push_back(entry.get<std::string>());
      }
    } else {
      // Any other key fails, so a misspelled key is reported rather than ignored.
      return qw::fail(key + ": unknown key");
    }
  }
  return settings;
}

std::string geo_settings_help() {
  return R"(  geo.databases         []     mmdb city databases to locate addresses with, tried in order; empty: the
                               DB-IP lite databases installed with the program (share/quellwatch/)
)";
}

}  // namespace service::geo
