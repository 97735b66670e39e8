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

}  // namespace qw::shell
