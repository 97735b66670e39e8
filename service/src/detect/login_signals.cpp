/*
 * Turns counted failed logins into User Enumeration and Distributed Attempts anomalies through two
 * distinct counters, and a successful login into a Login After Failures anomaly, using the failure
 * counts the caller passes in. Windows and cool-downs are measured in the events' counting times,
 * while each anomaly is stamped with the caller's now_ms. Login anomalies keep their own
 * cool-downs, one per host and address and one per host and account, in a map capped at kMostQuiet
 * entries.
 */
#include "detect/login_signals.h"

#include <algorithm>

namespace service::detect {
namespace {

constexpr std::size_t kMostQuiet = 4096;
constexpr std::size_t kLongestNamed = 64;

// Names the client chose, cut and listed as they are: the description is text, shown as text.
std::string listed(const std::vector<std::string>& values) {
  std::string text;
  for (const auto& value : values) {
    text += (text.empty() ? "" : ", ") + value.substr(0, kLongestNamed);
  }
  return text;
}

// Truncates: 59999 ms reads as 59 s.
std::string seconds(std::int64_t ms) { return std::to_string(ms / 1000) + " s"; }

}  // namespace

// The enumeration counter uses the main window and the per-account counter the longer distributed
// window; both share one cool-down.
LoginSignals::LoginSignals(const DetectionSettings& settings)
    : settings_(settings.signals),
      window_ms_(settings.window_seconds * 1000LL),
      cooldown_ms_(settings.cooldown_seconds * 1000LL),
      names_per_address_(window_ms_, cooldown_ms_),
      addresses_per_account_(settings.signals.distributed_window_seconds * 1000LL, cooldown_ms_) {}

std::int64_t LoginSignals::failures_needed(std::int64_t threshold) const {
  // Rounded up, so that half of 5 is 3: under the threshold's own count, never none.
  return std::max<std::int64_t>(1, (threshold * settings_.login_after_failures_percent + 99) / 100);
}

std::vector<store::Anomaly> LoginSignals::failed(const store::Event& event, std::int64_t counted_at,
                                                 std::int64_t now_ms) {
  std::vector<store::Anomaly> found;
  // Without both a name and an address neither key can be built, so the event counts towards
  // neither signal.
  if (event.username.empty() || event.ip_address.empty()) return found;
  const auto& host = event.hostname;
  // Keyed by host and address, with user names as values; the counter below is keyed by host and
  // account, with addresses as values, and one event may raise both.
  if (const auto names = names_per_address_.add(host + " " + event.ip_address, event.username, counted_at,
                                                settings_.enumeration_distinct_users)) {
    // The elapsed time runs from when the oldest counted name was last seen up to this event, so
    // it can be shorter than the window.
    found.push_back({now_ms, host, kUserEnumerationType,
                     std::to_string(names->count) + " user names failed on " + host + " from address " +
                         event.ip_address + " within " + seconds(counted_at - names->first_unix_ms) + " (threshold " +
                         std::to_string(settings_.enumeration_distinct_users) + " distinct names in " +
                         seconds(window_ms_) + "; latest: " + listed(names->newest) + ")"});
  }
  if (const auto addresses = addresses_per_account_.add(host + " " + event.username, event.ip_address, counted_at,
                                                        settings_.distributed_distinct_addresses)) {
    found.push_back(
        {now_ms, host, kDistributedAttemptsType,
         std::to_string(addresses->count) + " addresses failed to log in on " + host + " as user " +
             event.username.substr(0, kLongestNamed) + " within " + seconds(counted_at - addresses->first_unix_ms) +
             " (threshold " + std::to_string(settings_.distributed_distinct_addresses) + " distinct addresses in " +
             std::to_string(settings_.distributed_window_seconds) + " s; latest: " + listed(addresses->newest) + ")"});
  }
  return found;
}

bool LoginSignals::quiet(const std::string& key, std::int64_t counted_at) {
  // When the map is full, expired cool-downs are removed first; if every entry is still running,
  // all are dropped, so a later login may report again before its cool-down ends.
  if (quiet_until_.size() >= kMostQuiet) {
    std::erase_if(quiet_until_, [&](const auto& entry) { return entry.second <= counted_at; });
    if (quiet_until_.size() >= kMostQuiet) quiet_until_.clear();
  }
  const auto found = quiet_until_.find(key);
  // Quiet only while a cool-down for this key runs past the event's counting time.
  return found != quiet_until_.end() && counted_at < found->second;
}

std::optional<store::Anomaly> LoginSignals::login(const store::Event& event, std::int64_t counted_at,
                                                  const FailuresBefore& failures, std::int64_t now_ms) {
  const auto needed = failures_needed(failures.threshold);
  const bool by_address = !event.ip_address.empty() && failures.from_address >= needed;
  const bool by_account = !event.username.empty() && failures.for_account >= needed;
  if (!by_address && !by_account) return std::nullopt;
  const auto address_key = event.hostname + " address " + event.ip_address;
  const auto account_key = event.hostname + " user " + event.username;
  // Suppressed only when every signal that holds is quiet: if the address is quiet but the account
  // is not, the anomaly is raised and both cool-downs restart.
  if ((!by_address || quiet(address_key, counted_at)) && (!by_account || quiet(account_key, counted_at))) {
    return std::nullopt;
  }
  if (by_address) quiet_until_[address_key] = counted_at + cooldown_ms_;
  if (by_account) quiet_until_[account_key] = counted_at + cooldown_ms_;
  std::string after;
  if (by_account) after += std::to_string(failures.for_account) + " failed logins for user " + event.username;
  if (by_address) {
    after += std::string(by_account ? " and " : "") + std::to_string(failures.from_address) +
             " failed logins from address " + event.ip_address;
  }
  const auto from = event.ip_address.empty() ? "" : " from " + event.ip_address;
  return store::Anomaly{now_ms, event.hostname, kLoginAfterFailuresType,
                        "Login for user " + event.username.substr(0, kLongestNamed) + " on " + event.hostname + from +
                            " after " + after + " within " + seconds(window_ms_) + " before it (at or over " +
                            std::to_string(needed) + ", " + std::to_string(settings_.login_after_failures_percent) +
                            " % of the threshold " + std::to_string(failures.threshold) + ")"};
}

}  // namespace service::detect
