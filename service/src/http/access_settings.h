#pragma once
// The settings file's "access" section: who, beside root and the service's own user, may use the service.

#include <qw/result.h>

#include <nlohmann/json.hpp>

#include <string>

namespace service::http {

struct AccessSettings {
  std::string group = "quellwatch";  // the service's package creates it
};

// Messages name the whole key path ("access.group: ...").
qw::Result<AccessSettings> parse_access_settings(const nlohmann::json& section);

std::string access_settings_help();

}  // namespace service::http
