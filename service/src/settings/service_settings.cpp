#include "settings/service_settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace service {

qw::Result<ServiceSettings> load_service_settings(const std::string& path, bool path_was_given) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT && !path_was_given) return ServiceSettings{};
    return qw::fail("settings: " + path + ": " + std::strerror(errno));
  }
  // The file may hold credentials for alert delivery.
  if ((info.st_mode & (S_IROTH | S_IWOTH | S_IWGRP)) != 0) {
    return qw::fail("settings: " + path + ": readable or writable by other users; make it 0600 or 0640");
  }
  std::ifstream file(path);
  if (!file) return qw::fail("settings: " + path + ": cannot be read");
  std::stringstream text;
  text << file.rdbuf();
  const auto document = nlohmann::json::parse(text.str(), nullptr, false);
  if (document.is_discarded()) return qw::fail("settings: " + path + ": not valid JSON");
  if (!document.is_object()) return qw::fail("settings: " + path + ": must hold a JSON object");

  ServiceSettings settings;
  for (const auto& [key, section] : document.items()) {
    if (key == "files") {
      auto files = sources::parse_file_watch_settings(section);
      if (!files) return qw::fail("settings: " + files.error().message);
      settings.files = std::move(*files);
    } else if (key == "detection") {
      auto detection = detect::parse_detection_settings(section);
      if (!detection) return qw::fail("settings: " + detection.error().message);
      settings.detection = std::move(*detection);
    } else {
      return qw::fail("settings: " + key + ": unknown setting");
    }
  }
  return settings;
}

std::string service_settings_help() {
  return std::string("Settings (JSON, default ") + kDefaultSettingsPath + ", readable by the service alone):\n" +
         sources::file_watch_settings_help() + detect::detection_settings_help();
}

}  // namespace service
