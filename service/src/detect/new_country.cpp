/*
 * Decides whether a login comes from a new country. It reads, from the events table, the distinct
 * countries of the same account's earlier logins on the same host, and builds the anomaly's text
 * from them.
 */
#include "detect/new_country.h"

#include "geo/ip_locator.h"
#include "geo/local_network.h"
#include "store/utc_time.h"

namespace service::detect {
namespace {

constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;
constexpr std::size_t kMostNamed = 5;

// Drops an IPv6 zone suffix, as in fe80::1%eth0, before the local-network check; an address
// without '%' is kept whole.
std::string without_zone(const std::string& address) { return address.substr(0, address.find('%')); }

}  // namespace

bool placeable_login(const store::Event& event) {
  return event.type == "Login" && !event.username.empty() && !event.ip_address.empty() && !event.country.empty() &&
         event.country != geo::kLocalNetworkCountry && !geo::is_local_network_address(without_zone(event.ip_address));
}

std::optional<store::Anomaly> new_country_anomaly(store::Connection& connection, const store::Event& login,
                                                  int history_days, std::int64_t now_ms) {
  // A history of zero or fewer days turns the signal off.
  if (history_days <= 0 || !placeable_login(login)) return std::nullopt;
  // Stored times are ISO 8601 UTC text of one width: they sort as they read.
  auto statement = connection.prepare(
      "SELECT DISTINCT country FROM events WHERE type = 'Login' AND hostname = ?1 AND username = ?2 "
      "AND timestamp >= ?3 AND timestamp < ?4");
  // The upper bound is exclusive, so the login itself, and any other login at the same
  // millisecond, is not part of its history.
  statement.bind(1, login.hostname)
      .bind(2, login.username)
      .bind(3, store::iso_utc_millis(login.unix_ms - history_days * kDayMs))
      .bind(4, store::iso_utc_millis(login.unix_ms));
  bool any = false;
  std::set<std::string> countries;
  while (statement.step()) {
    // Any row counts as history, even one with no country or a local-network country; such rows
    // lead to the fallback wording below.
    any = true;
    auto country = statement.text(0);
    if (country == login.country) return std::nullopt;
    if (!country.empty() && country != geo::kLocalNetworkCountry) countries.insert(std::move(country));
  }
  if (!any) return std::nullopt;
  std::string before;
  std::size_t named = 0;
  for (const auto& country : countries) {
    // Countries come from the set in sorted order; after five, an ellipsis stands for the rest, so
    // seven countries give five names and ", …".
    if (named++ == kMostNamed) {
      before += ", …";
      break;
    }
    before += (before.empty() ? "" : ", ") + country;
  }
  const auto where = login.city.empty() ? login.country : login.city + ", " + login.country;
  return store::Anomaly{now_ms, login.hostname, kNewCountryType,
                        "Login for user " + login.username + " on " + login.hostname + " from " + login.ip_address +
                            " (" + where + "): none of its logins in the " + std::to_string(history_days) +
                            " days before came from " + login.country +
                            (before.empty() ? " (they came from the local network or addresses without a country)"
                                            : " (they came from " + before + ")")};
}

}  // namespace service::detect
