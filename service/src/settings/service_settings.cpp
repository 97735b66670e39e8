#include "settings/service_settings.h"

#include "platform/private_file_reader.h"
#include "settings/text_positions.h"

#include <cerrno>
#include <cstring>

namespace service {
namespace {

// Parses one section and files it, or says which key is wrong.
template <class Settings, class Parse>
qw::Status take_section(const nlohmann::json& root, const char* name, Parse parse, Settings& into) {
  const auto found = root.find(name);
  if (found == root.end()) return {};
  if (!found->is_object()) return qw::fail(std::string(name) + ": must be an object");
  auto parsed = parse(*found);
  if (!parsed) return qw::fail(std::string(name) + "." + parsed.error().message);
  into = std::move(*parsed);
  return {};
}

}  // namespace

namespace {

// Every section's problem begins with its key path; the line it sits on goes after the reason, so that
// messages still begin "settings: key.path: ".
std::string with_line(const std::string& problem, const std::string& text) {
  const auto path_end = problem.find(": ");
  if (path_end == std::string::npos) return problem;
  const auto line = settings::line_of_key_path(text, std::string_view(problem).substr(0, path_end));
  return line ? problem + " (line " + std::to_string(*line) + ")" : problem;
}

// The sections, each read by its part; the first problem, named by its key path.
qw::Result<ServiceSettings> read_sections(const nlohmann::json& root) {
  if (!root.is_object()) return qw::fail("the file must hold one JSON object");
  for (const auto& [key, value] : root.items()) {
    if (key != "journal" && key != "geo" && key != "files" && key != "detection" && key != "delivery" &&
        key != "access" && key != "store") {
      return qw::fail(key + ": unknown key");
    }
  }
  ServiceSettings settings;
  if (auto taken = take_section(root, "journal", sources::parse_journal_settings, settings.journal); !taken) {
    return qw::fail(taken.error().message);
  }
  if (auto taken = take_section(root, "geo", geo::parse_geo_settings, settings.geo); !taken) {
    return qw::fail(taken.error().message);
  }
  // These sections' messages name their whole key path already.
  auto files = sources::parse_file_watch_settings(root.value("files", nlohmann::json::object()));
  if (!files) return qw::fail(files.error().message);
  settings.files = std::move(*files);
  auto detection = detect::parse_detection_settings(root.value("detection", nlohmann::json::object()));
  if (!detection) return qw::fail(detection.error().message);
  settings.detection = std::move(*detection);
  auto delivery = deliver::parse_delivery_settings(root.value("delivery", nlohmann::json::object()));
  if (!delivery) return qw::fail(delivery.error().message);
  settings.delivery = std::move(*delivery);
  auto access = http::parse_access_settings(root.value("access", nlohmann::json::object()));
  if (!access) return qw::fail(access.error().message);
  settings.access = std::move(*access);
  auto store = store::parse_store_settings(root.value("store", nlohmann::json::object()));
  if (!store) return qw::fail(store.error().message);
  settings.store = *store;
  return settings;
}

}  // namespace

qw::Result<ServiceSettings> parse_service_settings(const std::string& text) {
  nlohmann::json root;
  try {
    root = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& error) {
    // Its own text quotes the input around the error, which may be a password: only its position and words.
    return qw::fail("settings: not valid JSON at " + settings::describe_syntax_error(text, error.byte, error.what()));
  }
  try {
    auto settings = read_sections(root);
    if (!settings) return qw::fail("settings: " + with_line(settings.error().message, text));
    return settings;
  } catch (const nlohmann::json::exception& error) {
    // A reader that took a value for the wrong type; the library's words name types, never values.
    return qw::fail(std::string("settings: a value of the wrong type: ") + error.what());
  }
}

qw::Result<ServiceSettings> load_service_settings(const std::string& path, bool path_was_given) {
  bool absent = false;
  auto text = platform::read_private_file(path, path_was_given, absent);
  if (!text) return qw::fail(text.error().message);
  if (absent) return ServiceSettings{};
  return parse_service_settings(*text);
}

std::string service_settings_help() {
  return std::string(R"(Settings file (--settings PATH, default )") + kDefaultSettingsPath +
         R"(; absent: every default applies):
one JSON object; keys not listed here are refused, and so is a file that others than its owner and group may
read or any may write. Example: {"journal": {"directories": ["/var/log/journal/remote"]}}

  key                   default
)" + sources::journal_settings_help() +
         geo::geo_settings_help() + sources::file_watch_settings_help() + detect::detection_settings_help() +
         deliver::delivery_settings_help() + http::access_settings_help() + store::store_settings_help();
}

}  // namespace service
