/*
 * Reads the detection section through a SectionReader, with one child reader for each nested
 * object that is handed back to the parent through adopt. finish alone decides whether reading
 * failed. Every number is read against an inclusive range, and parsing starts from the defaults of
 * DetectionSettings. Allow-list addresses are checked only after finish succeeds, because the
 * reader does not know CIDR form. detection_settings_help returns the matching text for each key.
 */
#include "detect/detection_settings.h"

#include "detect/address_match.h"
#include "settings/settings_reading.h"

namespace service::detect {

qw::Result<DetectionSettings> parse_detection_settings(const nlohmann::json& section) {
  using settings::SectionReader;
  DetectionSettings out;
  SectionReader reader("detection", section);
  // The window runs from 10 s to one day. The cool-down may be 0, unlike the window.
  reader.whole_number("windowSeconds", out.window_seconds, 10, 86400);
  reader.whole_number("cooldownSeconds", out.cooldown_seconds, 0, 86400);
  reader.boolean("learning", out.learning);

  auto pinned = reader.child("pinned");
  // A pinned value stays unset unless it is given. When it is set it must be 1 to a million, so a
  // pinned threshold is never 0.
  constexpr std::int64_t kLargest = 1'000'000;
  pinned.optional_whole_number("maxFailedLogins", out.pinned.max_failed_logins, 1, kLargest);
  pinned.optional_whole_number("maxFileDeletes", out.pinned.max_file_deletes, 1, kLargest);
  pinned.optional_whole_number("maxFileCreates", out.pinned.max_file_creates, 1, kLargest);
  pinned.optional_whole_number("maxFileModifies", out.pinned.max_file_modifies, 1, kLargest);
  // Each child reader is adopted before the next one is read, so finish below covers every nested
  // object.
  reader.adopt(pinned);

  auto& signals = out.signals;
  auto after_failures = reader.child("loginAfterFailures");
  // This is a share of the threshold, 1 to 100, not a count of failures.
  after_failures.whole_number("percentOfThreshold", signals.login_after_failures_percent, 1, 100);
  reader.adopt(after_failures);
  auto enumeration = reader.child("userEnumeration");
  enumeration.whole_number("distinctUsers", signals.enumeration_distinct_users, 2, 10000);
  reader.adopt(enumeration);
  auto distributed = reader.child("distributed");
  distributed.whole_number("distinctAddresses", signals.distributed_distinct_addresses, 2, 100000);
  // The distributed window is separate from windowSeconds and runs from 60 s to one week.
  distributed.whole_number("windowSeconds", signals.distributed_window_seconds, 60, 7 * 86400);
  reader.adopt(distributed);
  auto new_country = reader.child("newCountry");
  // 0 days is accepted and turns the new-country signal off.
  new_country.whole_number("historyDays", signals.new_country_history_days, 0, 365);
  reader.adopt(new_country);

  auto allow = reader.child("allow");
  allow.texts("addresses", out.allow.addresses);
  allow.texts("users", out.allow.users);
  allow.texts("paths", out.allow.paths);
  reader.adopt(allow);
  // A reader failure is returned first, with the reader's own message.
  if (auto done = reader.finish(); !done) return qw::fail(done.error().message);
  for (const auto& address : out.allow.addresses) {
    // Each entry is parsed here only to reject bad text with a clear message; the Detector parses
    // the entries again to use them.
    if (!parse_address_pattern(address)) {
      return qw::fail("detection.allow.addresses: \"" + address +
                      "\" is not an IP address or a network such as 10.0.0.0/8");
    }
  }
  return out;
}

// The ranges and defaults in this text mirror those given to the reader above; a change to one
// side needs the other changed too.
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
  Login signals, each an anomaly of its own type (not learned: fixed unless set here):
  detection.loginAfterFailures.percentOfThreshold
                            "Login After Failures": a login for an account, or from an address, that had failed
                            logins within the window at or over this share of the failed-login threshold in force,
                            1 to 100 percent (default 50)
  detection.userEnumeration.distinctUsers
                            "User Enumeration": one address failing as this many distinct user names within the
                            window, 2 to 10000 (default 5)
  detection.distributed.distinctAddresses, .windowSeconds
                            "Distributed Attempts": one account failing from this many distinct addresses within
                            this longer window, 2 to 100000 addresses (default 10), 60 to 604800 s (default 3600)
  detection.newCountry.historyDays
                            "New Country": a login for an account from a country none of its logins of this many
                            days came from; accounts without a login in that time, and local-network addresses,
                            never count; 0 to 365 days, 0 turns it off (default 14)
)";
}

}  // namespace service::detect
