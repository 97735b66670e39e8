/*
 * Parses semantic-version text into three numbers and two identifier lists, and prints it back.
 * SemVer::parse first peels off the build metadata at the first "+". It then takes the pre-release
 * at the first "-" of what remains, and finally reads the three dot-separated numbers.
 * parse_number and parse_identifiers report the first problem they find, and parse wraps that
 * message with the whole text.
 */
#include "core/semver.h"

#include <limits>

namespace qw {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

Result<std::uint64_t> parse_number(std::string_view part, std::string_view what) {
  if (part.empty()) return fail("empty " + std::string(what) + " number");
  // A lone "0" is accepted, but "01" fails.
  if (part.size() > 1 && part[0] == '0') return fail(std::string(what) + " number has a leading zero");
  std::uint64_t value = 0;
  for (char c : part) {
    if (!is_digit(c)) return fail(std::string(what) + " number \"" + std::string(part) + "\" is not a number");
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Division keeps the test itself from overflowing. With value 1844674407370955161, digit 5
    // gives a limit of 1844674407370955161, so it passes and the result is exactly the maximum.
    // Digit 6 gives 1844674407370955160, so it fails.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
      return fail(std::string(what) + " number is too large");
    value = value * 10 + digit;
  }
  return value;
}

Result<std::vector<std::string>> parse_identifiers(std::string_view text, bool numeric_rules, std::string_view what) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('.', start);
    std::string_view id = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Catches a trailing or doubled dot, as in "1.0.0-" or "1.0.0-rc..1".
    if (id.empty()) return fail("empty " + std::string(what) + " identifier");
    bool all_digits = true;
    for (char c : id) {
      if (!is_ident_char(c))
        return fail(std::string(what) + " identifier \"" + std::string(id) + "\" has an invalid character");
      all_digits = all_digits && is_digit(c);
    }
    // Only pre-release identifiers get the leading-zero rule, so "1.0.0-01" fails while "1.0.0+01"
    // passes. An identifier such as "0a" is not all digits and passes either way.
    if (numeric_rules && all_digits && id.size() > 1 && id[0] == '0')
      return fail("numeric " + std::string(what) + " identifier has a leading zero");
    out.emplace_back(id);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  auto failed = [&](const Error& e) {
    return fail("\"" + std::string(text) + "\" is not a semantic version: " + e.message);
  };
  SemVer v;
  std::string_view rest = text;
  // The build part is removed first, so a "-" inside it, as in "1.0.0+exp-1", stays in the build
  // instead of starting a pre-release.
  const std::size_t plus = rest.find('+');
  if (plus != std::string_view::npos) {
    auto build = parse_identifiers(rest.substr(plus + 1), false, "build");
    if (!build) return failed(build.error());
    v.build = std::move(build).value();
    rest = rest.substr(0, plus);
  }
  // Only the first "-" starts the pre-release; later hyphens are identifier characters. So
  // "1.0.0-rc-1" gives the single identifier "rc-1".
  const std::size_t dash = rest.find('-');
  if (dash != std::string_view::npos) {
    auto pre = parse_identifiers(rest.substr(dash + 1), true, "pre-release");
    if (!pre) return failed(pre.error());
    v.pre_release = std::move(pre).value();
    rest = rest.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  const char* names[] = {"major", "minor", "patch"};
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = rest.find('.');
    if (i < 2 && dot == std::string_view::npos) return failed(Error{"expected MAJOR.MINOR.PATCH"});
    if (i == 2 && dot != std::string_view::npos) return failed(Error{"unexpected \".\" after the patch number"});
    auto number = parse_number(rest.substr(0, dot), names[i]);
    if (!number) return failed(number.error());
    *parts[i] = number.value();
    // After the patch number nothing remains; rest is cleared instead of being sliced past its
    // end.
    rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
  }
  return v;
}

std::string SemVer::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  // Numbers with leading zeros are rejected and identifiers are stored as written. So the output
  // repeats valid input: "1.0.0-rc.1+b.2" prints back unchanged.
  for (std::size_t i = 0; i < pre_release.size(); ++i) out += (i == 0 ? "-" : ".") + pre_release[i];
  for (std::size_t i = 0; i < build.size(); ++i) out += (i == 0 ? "+" : ".") + build[i];
  return out;
}

}  // namespace qw
