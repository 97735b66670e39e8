#pragma once
// What learning may do to a threshold in force. Raising it is what an attacker wants: fail one below the threshold
// in every window and the history says that is normal, so the next value is higher, and so on until a real attack
// fits under it. So a learned value rises at most once a day, by at most half, and never above a ceiling; a
// larger value has to be pinned in the settings by someone who means it. Lowering only makes detection stricter,
// so it follows the history at once, down to the safe default and never below it.

#include <cstdint>

namespace service::detect {

// A learned value stays at or under this many times the safe default (5 failed logins: at most 20).
inline constexpr std::int64_t kLearnedCeilingFactor = 4;
// One rise in any 24 hours: walking a value up to the ceiling takes days, with an anomaly for each step.
inline constexpr std::int64_t kRiseIntervalMs = 24LL * 3600 * 1000;
// A rise adds at most this fraction of the value in force (at least 1): 5, 7, 10, 15, 20.
inline constexpr std::int64_t kRiseDivisor = 2;

// The value to hold in force, given the one in force, what the history supports (learned), and when the value
// last rose (0: never).
std::int64_t bounded_threshold(std::int64_t in_force, std::int64_t learned, std::int64_t safe_default,
                               std::int64_t last_rise_ms, std::int64_t now_ms);

}  // namespace service::detect
