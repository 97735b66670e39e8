#include "detect/threshold_bounds.h"

#include <algorithm>

namespace service::detect {

std::int64_t bounded_threshold(std::int64_t in_force, std::int64_t learned, std::int64_t safe_default,
                               std::int64_t last_rise_ms, std::int64_t now_ms) {
  const auto wanted = std::clamp(learned, safe_default, safe_default * kLearnedCeilingFactor);
  // A value in force above the ceiling (stored before the ceiling existed) comes down at once too.
  if (wanted <= in_force || in_force > safe_default * kLearnedCeilingFactor) return wanted;
  if (last_rise_ms != 0 && now_ms - last_rise_ms < kRiseIntervalMs) return in_force;
  return std::min(wanted, in_force + std::max<std::int64_t>(1, in_force / kRiseDivisor));
}

}  // namespace service::detect
