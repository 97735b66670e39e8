// Semantic versions (semver.org 2.0.0): "MAJOR.MINOR.PATCH[-pre.release][+build.meta]".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qw/result.h"

namespace qw {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers after "-"
  std::vector<std::string> build;        // dot-separated identifiers after "+"

  static Result<SemVer> parse(std::string_view text);
  std::string to_string() const;
  bool operator==(const SemVer&) const = default;
};

}  // namespace qw
