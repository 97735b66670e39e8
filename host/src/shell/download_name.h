// The name the save dialog proposes for a download: the suggestion (the page's, or the engine's whole default path)
// reduced to a bare file name, so that no folder can be smuggled in. Platform-free: both backends use it.
#pragma once

#include <string>
#include <string_view>

namespace qw::shell {

// What follows the last '/' or '\' of `suggested`; "download" when that is empty, "." or "..".
inline std::string bare_file_name(std::string_view suggested) {
  if (const auto slash = suggested.find_last_of("/\\"); slash != std::string_view::npos)
    suggested.remove_prefix(slash + 1);
  if (suggested.empty() || suggested == "." || suggested == "..") return "download";
  return std::string(suggested);
}

// The console exports tables as CSV and nothing else: a name that does not end in ".csv" (any case) is not one of
// its downloads.
constexpr bool is_csv_name(std::string_view name) {
  constexpr std::string_view kCsv = ".csv";
  if (name.size() <= kCsv.size()) return false;
  for (std::size_t i = 0; i < kCsv.size(); ++i) {
    char c = name[name.size() - kCsv.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kCsv[i]) return false;
  }
  return true;
}

}  // namespace qw::shell
