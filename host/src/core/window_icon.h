// The default window icon: 32 by 32 pixels of raw RGBA (8 bits a channel, rows top to bottom, 4,096 bytes), the
// same picture as host/icons/32x32.png, from which the build generates it.
#pragma once

#include <cstddef>
#include <span>

namespace qw {

struct WindowIcon {
  std::span<const unsigned char> rgba;  // static storage: the shell may wrap it without copying
  int width = 0;
  int height = 0;
};

inline constexpr int kDefaultWindowIconSize = 32;
inline constexpr std::size_t kDefaultWindowIconBytes = 32 * 32 * 4;

// Compiled into the executable (generated source in the build tree).
WindowIcon embedded_default_window_icon();

}  // namespace qw
