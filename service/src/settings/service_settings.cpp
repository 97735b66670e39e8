#include "settings/service_settings.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace service {

qw::Result<ServiceSettings> load_service_settings(const std::string& path, bool path_was_given) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    if (errno == ENOENT && !path_was_given) return ServiceSettings{};
    return qw::fail("settings: " + path + ": " + std::strerror(errno));
  }
  if (!S_ISREG(status.st_mode)) return qw::fail("settings: " + path + ": not a regular file");
  if ((status.st_mode & (S_IROTH | S_IWOTH)) != 0) {
    return qw::fail("settings: " + path + ": readable or writable by other users; it may hold credentials (chmod 600)");
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) return qw::fail("settings: " + path + ": cannot be read");
  std::stringstream text;
  text << file.rdbuf();
  const auto json = nlohmann::json::parse(text.str(), nullptr, false);
  if (json.is_discarded()) return qw::fail("settings: " + path + ": not valid JSON");
  if (!json.is_object()) return qw::fail("settings: " + path + ": must hold a JSON object");

  // The other sections belong to other parts of the service and are read there.
  static const std::set<std::string> sections{"journal", "geo", "files", "detection", "delivery"};
  for (const auto& [key, value] : json.items()) {
    if (sections.count(key) == 0) return qw::fail("settings: " + key + ": unknown key");
  }
  ServiceSettings settings;
  const auto delivery = deliver::parse_delivery_settings(json.value("delivery", nlohmann::json::object()));
  if (!delivery) return qw::fail("settings: " + delivery.error().message);
  settings.delivery = *delivery;
  return settings;
}

std::string service_settings_help() {
  return std::string("Settings file (JSON, --settings PATH, default ") + kDefaultSettingsPath +
         "; keys, defaults and meaning):\n" + deliver::delivery_settings_help();
}

}  // namespace service
