/*
 * Matches a whole path against a shell-style glob without fnmatch: '*' spans any characters
 * including separators, '?' takes one, and a '[...]' set takes one. Only the last '*' is
 * remembered; on a mismatch the glob restarts just after it and the star takes one more path
 * character.
 */
#include "platform/path_glob.h"

#include <string_view>

namespace service::platform {
namespace {

// '[' set ']' at the front of glob, with '!' or '^' negating; npos when the '[' opens no set (matched literally).
std::size_t set_end(std::string_view glob) {
  // Index 0 is the '['. A ']' right after it or after '!' or '^' is a member, so "[]a]" is a set
  // holding ']' and 'a'.
  std::size_t i = 1;
  if (i < glob.size() && (glob[i] == '!' || glob[i] == '^')) ++i;
  if (i < glob.size() && glob[i] == ']') ++i;
  while (i < glob.size() && glob[i] != ']') ++i;
  // Returns the index of the closing ']', so for "[a-c]x" this is 4.
  return i < glob.size() ? i : std::string_view::npos;
}

bool in_set(std::string_view set, char c) {
  const bool negated = !set.empty() && (set[0] == '!' || set[0] == '^');
  if (negated) set.remove_prefix(1);
  bool found = false;
  for (std::size_t i = 0; i < set.size(); ++i) {
    // "a-c" tests 'a' <= c <= 'c'; a '-' at either end is a plain member.
    if (i + 2 < set.size() && set[i + 1] == '-') {
      found = found || (set[i] <= c && c <= set[i + 2]);
      i += 2;
    } else {
      found = found || set[i] == c;
    }
  }
  // The raw result is flipped for a negated set.
  return found != negated;
}

}  // namespace

// fnmatch without flags, except that '\' is a path separator here and so never an escape.
bool path_glob_matches(const std::string& glob_text, const std::string& path_text) {
  std::string_view glob(glob_text), path(path_text);
  std::size_t g = 0, p = 0, star = std::string_view::npos, resume = 0;
  while (p < path.size()) {
    if (g < glob.size() && glob[g] == '*') {
      star = ++g;
      resume = p;
      continue;
    }
    if (g < glob.size()) {
      if (glob[g] == '[') {
        // For "[a-c]x" the set text is "a-c", and g then moves 5 characters to 'x'.
        if (const auto end = set_end(glob.substr(g)); end != std::string_view::npos) {
          if (in_set(glob.substr(g + 1, end - 1), path[p])) {
            g += end + 1;
            ++p;
            continue;
          }
        } else if (path[p] == '[') {
          ++g;
          ++p;
          continue;
        }
      } else if (glob[g] == '?' || glob[g] == path[p]) {
        ++g;
        ++p;
        continue;
      }
    }
    // Without an earlier '*', any mismatch fails the whole match.
    if (star == std::string_view::npos) return false;
    g = star;
    p = ++resume;
  }
  while (g < glob.size() && glob[g] == '*') ++g;
  return g == glob.size();
}

}  // namespace service::platform
