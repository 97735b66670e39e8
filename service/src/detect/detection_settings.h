#pragma once
// The "detection" section of the service's settings: the counting window, the quiet time after an anomaly,
// thresholds pinned by hand instead of learned, what is never counted, and the login signals beside the counts.

#include <qw/result.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace service::detect {

struct PinnedThresholds {
  std::optional<std::int64_t> max_failed_logins;
  std::optional<std::int64_t> max_file_deletes;
  std::optional<std::int64_t> max_file_creates;
  std::optional<std::int64_t> max_file_modifies;
};

struct AllowLists {
  std::vector<std::string> addresses;  // exact addresses or networks in CIDR form (10.0.0.0/8, fd00::/8)
  std::vector<std::string> users;      // exact user names
  std::vector<std::string> paths;      // globs over the full path
};

// What counting alone misses: a login that follows failures, one address trying many names, one account failing
// from many addresses, a login from a country the account has not logged in from.
struct LoginSignalSettings {
  int login_after_failures_percent = 50;  // of the failed-login threshold in force, within the window
  int enumeration_distinct_users = 5;     // within the window
  int distributed_distinct_addresses = 10;
  int distributed_window_seconds = 3600;
  int new_country_history_days = 14;  // 0: not looked for
};

struct DetectionSettings {
  int window_seconds = 300;
  int cooldown_seconds = 900;
  bool learning = true;
  PinnedThresholds pinned;
  AllowLists allow;
  LoginSignalSettings signals;
};

qw::Result<DetectionSettings> parse_detection_settings(const nlohmann::json& section);
std::string detection_settings_help();

}  // namespace service::detect
