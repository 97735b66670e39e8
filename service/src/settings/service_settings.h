#pragma once
// The service's settings file: one JSON object, each section optional. A missing default file means every
// default; a named file that is missing, unreadable, readable by others, or holds an unknown key or a bad value
// is refused with the key path and the reason.

#include "detect/detection_settings.h"
#include "sources/file_watch_settings.h"

#include <qw/result.h>

#include <string>

namespace service {

inline constexpr const char* kDefaultSettingsPath = "/etc/quellwatch/service.json";

struct ServiceSettings {
  sources::FileWatchSettings files;
  detect::DetectionSettings detection;
};

qw::Result<ServiceSettings> load_service_settings(const std::string& path, bool path_was_given);
// Every key, its default and its meaning, for --help.
std::string service_settings_help();

}  // namespace service
