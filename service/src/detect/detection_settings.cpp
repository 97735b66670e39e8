#include "detect/detection_settings.h"

#include "detect/address_match.h"
#include "settings/settings_reading.h"

namespace service::detect {

qw::Result<DetectionSettings> parse_detection_settings(const nlohmann::json& section) {
  using settings::SectionReader;
  DetectionSettings out;
  SectionReader reader("detection", section);
  reader.whole_number("windowSeconds", out.window_seconds, 10, 86400);
  reader.whole_number("cooldownSeconds", out.cooldown_seconds, 0, 86400);
  reader.boolean("learning", out.learning);

  auto pinned = reader.child("pinned");
  constexpr std::int64_t kLargest = 1'000'000;
  pinned.optional_whole_number("maxFailedLogins", out.pinned.max_failed_logins, 1, kLargest);
  pinned.optional_whole_number("maxFileDeletes", out.pinned.max_file_deletes, 1, kLargest);
  pinned.optional_whole_number("maxFileCreates", out.pinned.max_file_creates, 1, kLargest);
  pinned.optional_whole_number("maxFileModifies", out.pinned.max_file_modifies, 1, kLargest);
  reader.adopt(pinned);

  auto allow = reader.child("allow");
  allow.texts("addresses", out.allow.addresses);
  allow.texts("users", out.allow.users);
  allow.texts("paths", out.allow.paths);
  reader.adopt(allow);
  if (auto done = reader.finish(); !done) return qw::fail(done.error().message);
  for (const auto& address : out.allow.addresses) {
    if (!parse_address_pattern(address)) {
      return qw::fail("detection.allow.addresses: \"" + address +
                      "\" is not an IP address or a network such as 10.0.0.0/8");
    }
  }
  return out;
}

std::string detection_settings_help() {
  return R"(  detection.windowSeconds   the window counts are taken over, 10 to 86400 seconds (default 300)
  detection.cooldownSeconds after an anomaly, the same count stays quiet this long, 0 to 86400 (default 900)
  detection.learning        true: thresholds learned from each host's own history, never below the defaults
                            5 failed logins, 20 deletes, 50 creates, 100 modifies, never above 4 times them,
                            rising at most once a day by at most half (default true)
  detection.pinned.maxFailedLogins, .maxFileDeletes, .maxFileCreates, .maxFileModifies
                            a fixed threshold (1 to 1000000) in place of the learned one (default: none)
  detection.allow.addresses addresses and networks (CIDR) whose failed logins are not counted (default [])
  detection.allow.users     user names whose failed logins and file changes are not counted (default [])
  detection.allow.paths     globs of paths whose changes are not counted (default [])
)";
}

}  // namespace service::detect
