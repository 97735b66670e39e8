// How much of a UTF-16 text fits a fixed field of the shell's (a tooltip, a balloon's title and text) without
// splitting a character: a cut never falls between the two halves of a surrogate pair. Platform-free.
#pragma once

#include <cstddef>
#include <string_view>

namespace qw::shell::webview2 {

// The length of the longest start of `text` of at most `limit` code units that ends on a character boundary.
template <class Unit>
constexpr std::size_t utf16_fitting_length(std::basic_string_view<Unit> text, std::size_t limit) {
  static_assert(sizeof(Unit) == 2, "UTF-16 code units");
  if (text.size() <= limit) return text.size();
  // A high surrogate as the last unit kept would lose its low half.
  const std::basic_string_view<Unit> kept = text.substr(0, limit);
  if (!kept.empty() && (static_cast<unsigned>(kept.back()) & 0xFC00u) == 0xD800u) return limit - 1;
  return limit;
}

}  // namespace qw::shell::webview2
