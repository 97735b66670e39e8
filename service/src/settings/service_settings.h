#pragma once
// The service's settings file: one JSON object, a section per concern, each parsed by its owner.

#include "deliver/delivery_settings.h"

#include <qw/result.h>

#include <string>

namespace service {

inline constexpr const char* kDefaultSettingsPath = "/etc/quellwatch/service.json";

struct ServiceSettings {
  deliver::DeliverySettings delivery;
};

// The default file may be absent (every default applies); a file named with --settings must exist. A file
// others may read is refused: it can hold SMTP and gateway credentials. Errors start with "settings: " and name
// the key path.
qw::Result<ServiceSettings> load_service_settings(const std::string& path, bool path_was_given);

std::string service_settings_help();

}  // namespace service
