#pragma once
// "New Country": a login for an account from a country that none of the account's logins on that host came from
// in the days of history looked at. Countries are the ones the events were stored with (the service's own
// location database). Local-network addresses have no country and never count, neither as the login nor as its
// history's countries. An account with no login at all in that time gives nothing: a first start, a new account
// or a long absence would otherwise make every login "new", and the threshold and the other signals still watch it.

#include "store/records.h"
#include "store/sqlite_connection.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace service::detect {

inline constexpr const char* kNewCountryType = "New Country";

// Whether a login could be from a new country at all: an address of a known country outside the local network.
bool placeable_login(const store::Event& event);

// The anomaly for login (a stored "Login" event), looking at the history_days before it; nothing when the country
// is one it came from, or when there is no history.
std::optional<store::Anomaly> new_country_anomaly(store::Connection& connection, const store::Event& login,
                                                  int history_days, std::int64_t now_ms);

}  // namespace service::detect
