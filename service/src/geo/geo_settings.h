#pragma once
// The "geo" section of the settings file: where the location databases are.

#include <qw/result.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace service::geo {

struct GeoSettings {
  std::vector<std::string> databases;  // empty: the DB-IP databases installed with the program
};

// section: the object ({} when absent). Errors read "key: reason", the key relative to the section.
qw::Result<GeoSettings> parse_geo_settings(const nlohmann::json& section);
std::string geo_settings_help();

}  // namespace service::geo
