// The keys the console itself handles in its web view. The browser's own accelerator keys are off (no print, no
// find, no developer tools in a console), so the few a user of the console relies on are taken here: F5 and Ctrl+R
// reload the page, Alt+Left and Alt+Right go through its history. Platform-free, so that the table is tested on
// every platform.
#pragma once

#include <optional>

namespace qw::shell::webview2 {

enum class PageKey { Reload, Back, Forward };

// Virtual-key codes (winuser.h), named here so that the rule needs no Windows header.
inline constexpr unsigned kKeyF5 = 0x74;
inline constexpr unsigned kKeyR = 'R';
inline constexpr unsigned kKeyLeft = 0x25;
inline constexpr unsigned kKeyRight = 0x27;

struct KeyChord {
  unsigned virtual_key;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
};

// What a key pressed in the view does; nothing for every key the page keeps. A held key repeats its press: only the
// first press of a reload counts, so that holding F5 does not reload the page over and over.
constexpr std::optional<PageKey> page_key(KeyChord key, bool repeated) {
  const bool bare = !key.ctrl && !key.alt && !key.shift;
  if (!repeated &&
      ((key.virtual_key == kKeyF5 && bare) || (key.virtual_key == kKeyR && key.ctrl && !key.alt && !key.shift)))
    return PageKey::Reload;
  const bool alt_only = key.alt && !key.ctrl && !key.shift;
  if (alt_only && key.virtual_key == kKeyLeft) return PageKey::Back;
  if (alt_only && key.virtual_key == kKeyRight) return PageKey::Forward;
  return std::nullopt;
}

}  // namespace qw::shell::webview2
