#pragma once
// Reads one object of the settings file member by member. The first problem is kept, named by its key path
// ("detection.pinned.maxFailedLogins: must be ..."); members nobody asked for are refused at finish().

#include <qw/result.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace service::settings {

class SectionReader {
 public:
  // path: the key path of this object ("files", "detection.allow").
  SectionReader(std::string path, const nlohmann::json& object);

  void boolean(const std::string& key, bool& value);
  void whole_number(const std::string& key, int& value, int lowest, int highest);
  void optional_whole_number(const std::string& key, std::optional<std::int64_t>& value, std::int64_t lowest,
                             std::int64_t highest);
  // Non-empty text without control characters.
  void text(const std::string& key, std::string& value);
  void texts(const std::string& key, std::vector<std::string>& values);
  void absolute_paths(const std::string& key, std::vector<std::string>& values);
  void choice(const std::string& key, std::string& value, const std::vector<std::string>& allowed);
  // A nested object; {} when absent. Its problems become this reader's.
  SectionReader child(const std::string& key);
  void adopt(const SectionReader& child);

  qw::Status finish();

 private:
  const nlohmann::json* member(const std::string& key);
  void refuse(const std::string& key, const std::string& reason);

  std::string path_;
  nlohmann::json object_;
  std::set<std::string> read_;
  std::optional<std::string> problem_;
};

}  // namespace service::settings
