/*
 * Reads one JSON object of the settings file key by key into fields the caller already set to
 * defaults. Each read records its key as known and leaves the field unchanged when the key is
 * absent or its value is wrong. Only the first problem is kept, as "path.key: reason". A nested
 * object is read through child(), its reads, then adopt() into the parent. finish() then reports
 * that problem, or else the first key that nothing read.
 */
#include "settings/settings_reading.h"

#include <algorithm>
#include <cmath>

namespace service::settings {

// A null section reads as empty, so "key": null means every default; any other non-object fails at
// once.
SectionReader::SectionReader(std::string path, const nlohmann::json& object)
    : path_(std::move(path)), object_(object.is_null() ? nlohmann::json::object() : object) {
  if (!object_.is_object()) problem_ = path_ + ": must be an object";
}

// Later problems are dropped, so the message names where reading first went wrong.
void SectionReader::refuse(const std::string& key, const std::string& reason) {
  if (!problem_) problem_ = path_ + "." + key + ": " + reason;
}

const nlohmann::json* SectionReader::member(const std::string& key) {
  // A key counts as read even if absent or malformed, so finish reports it for its value, not as
  // unknown.
  read_.insert(key);
  if (!object_.is_object()) return nullptr;
  const auto found = object_.find(key);
  return found == object_.end() ? nullptr : &*found;
}

void SectionReader::boolean(const std::string& key, bool& value) {
  const auto* found = member(key);
  if (!found) return;
  if (!found->is_boolean()) return refuse(key, "must be true or false");
  value = found->get<bool>();
}

// Reads through the 64-bit path and narrows only a value already inside [lowest, highest], which
// fits an int.
void SectionReader::whole_number(const std::string& key, int& value, int lowest, int highest) {
  std::optional<std::int64_t> read;
  optional_whole_number(key, read, lowest, highest);
  if (read) value = static_cast<int>(*read);
}

void SectionReader::optional_whole_number(const std::string& key, std::optional<std::int64_t>& value,
                                          std::int64_t lowest, std::int64_t highest) {
  const auto* found = member(key);
  if (!found) return;
  // The range is checked before converting: a float beyond 64 bits has no integer value to convert to, and an
  // unsigned one above the signed range would wrap around into it.
  std::optional<std::int64_t> read;
  // An unsigned number above highest, or any unsigned number when highest is negative, leaves read
  // empty and is refused.
  if (found->is_number_unsigned()) {
    const auto number = found->get<std::uint64_t>();
    if (highest >= 0 && number <= static_cast<std::uint64_t>(highest)) read = static_cast<std::int64_t>(number);
  } else if (found->is_number_integer()) {
    read = found->get<std::int64_t>();
  } else if (found->is_number_float()) {
    const auto number = found->get<double>();
    if (std::trunc(number) == number && number >= static_cast<double>(lowest) &&
        number <= static_cast<double>(highest)) {
      read = static_cast<std::int64_t>(number);
    }
  }
  // A negative integer is range-checked only here; a string or boolean reaches this with read
  // empty.
  if (!read || *read < lowest || *read > highest) {
    return refuse(key, "must be a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest));
  }
  // The target changes only on success; an absent or refused key keeps its earlier value.
  value = read;
}

void SectionReader::text(const std::string& key, std::string& value) {
  const auto* found = member(key);
  if (!found) return;
  // An empty string counts as missing text and is refused.
  if (!found->is_string() || found->get<std::string>().empty()) return refuse(key, "must be non-empty text");
  const auto& read = found->get_ref<const std::string&>();
  // Bytes below 0x20 and 0x7f are refused; bytes from 0x80 up, as in UTF-8, pass.
  if (std::any_of(read.begin(), read.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
    return refuse(key, "must not hold control characters");
  }
  value = read;
}

void SectionReader::texts(const std::string& key, std::vector<std::string>& values) {
  const auto* found = member(key);
  if (!found) return;
  if (!found->is_array()) return refuse(key, "must be a list of texts");
  std::vector<std::string> read;
  for (const auto& item : *found) {
    // One bad item refuses the whole list and leaves values unchanged.
    if (!item.is_string() || item.get<std::string>().empty()) return refuse(key, "must be a list of non-empty texts");
    read.push_back(item.get<std::string>());
  }
  values = std::move(read);
}

void SectionReader::absolute_paths(const std::string& key, std::vector<std::string>& values) {
  std::vector<std::string> read;
  // A refused or empty list leaves read empty, so the loop below does not run.
  texts(key, read);
  for (auto& path : read) {
    if (path.front() != '/' || path.find('\0') != std::string::npos) {
      return refuse(key, "must be a list of absolute paths; \"" + path + "\" is not one");
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
  }
  // An empty list keeps the defaults rather than clearing them.
  if (!read.empty()) values = std::move(read);
}

void SectionReader::choice(const std::string& key, std::string& value, const std::vector<std::string>& allowed) {
  const auto* found = member(key);
  if (!found) return;
  std::string names;
  // Builds the message's list, e.g. "a", "b" for allowed {"a", "b"}.
  for (const auto& name : allowed) names += (names.empty() ? "\"" : ", \"") + name + "\"";
  if (!found->is_string()) return refuse(key, "must be one of " + names);
  for (const auto& name : allowed) {
    if (found->get<std::string>() == name) {
      value = name;
      return;
    }
  }
  refuse(key, "must be one of " + names);
}

// Marks key as read here; the child's own keys are checked only when the child is adopted.
SectionReader SectionReader::child(const std::string& key) {
  const auto* found = member(key);
  return SectionReader(path_ + "." + key, found ? *found : nlohmann::json::object());
}

// Call after all reads on the child: it takes the child's first problem, or else reports a key the
// child never read. No break, so with several unknown keys the last in iteration order is named.
void SectionReader::adopt(const SectionReader& child) {
  if (!problem_ && child.problem_) problem_ = child.problem_;
  if (!problem_ && child.object_.is_object()) {
    for (const auto& [key, unused] : child.object_.items()) {
      if (!child.read_.count(key)) problem_ = child.path_ + "." + key + ": unknown key";
    }
  }
}

// Checks only this object's keys; a child's keys reach the result only through adopt, which must
// run before this.
qw::Status SectionReader::finish() {
  if (!problem_ && object_.is_object()) {
    for (const auto& [key, unused] : object_.items()) {
      if (!read_.count(key)) {
        problem_ = path_ + "." + key + ": unknown key";
        break;
      }
    }
  }
  if (problem_) return qw::fail(*problem_);
  return {};
}

}  // namespace service::settings
