#pragma once
// The signals about logins that counting failures per address and per account misses, each an anomaly type of its
// own: a login that follows failures ("Login After Failures": the guessing may have worked), one address failing as
// many user names ("User Enumeration"), one account failing from many addresses over a longer window ("Distributed
// Attempts": each address stays under the per-address threshold). The caller decides which events count (fresh,
// not allowed) and gives the failures it counted before a login. Memory is bounded as distinct_counter.h says.

#include "detect/detection_settings.h"
#include "detect/distinct_counter.h"
#include "store/records.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace service::detect {

inline constexpr const char* kLoginAfterFailuresType = "Login After Failures";
inline constexpr const char* kUserEnumerationType = "User Enumeration";
inline constexpr const char* kDistributedAttemptsType = "Distributed Attempts";

// The failures counted within the window before a login, and the threshold they are held against.
struct FailuresBefore {
  std::int64_t from_address = 0;
  std::int64_t for_account = 0;
  std::int64_t threshold = 0;  // the failed-login threshold in force for the host
};

class LoginSignals {
 public:
  LoginSignals(const DetectionSettings& settings);

  // A failed login that counts, at its counting time; anomalies stamped now_ms.
  std::vector<store::Anomaly> failed(const store::Event& event, std::int64_t counted_at, std::int64_t now_ms);
  // A successful login, at its counting time.
  std::optional<store::Anomaly> login(const store::Event& event, std::int64_t counted_at,
                                      const FailuresBefore& failures, std::int64_t now_ms);

  // The least number of failures before a login that makes it one after failures.
  std::int64_t failures_needed(std::int64_t threshold) const;

 private:
  bool quiet(const std::string& key, std::int64_t counted_at);

  LoginSignalSettings settings_;
  std::int64_t window_ms_;
  std::int64_t cooldown_ms_;
  DistinctCounter names_per_address_;
  DistinctCounter addresses_per_account_;
  std::map<std::string, std::int64_t> quiet_until_;  // per host and account or address, after a login anomaly
};

}  // namespace service::detect
