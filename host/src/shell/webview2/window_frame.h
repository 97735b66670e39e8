// The Win32 frame of a manifest window: styles from its keys, and its client size in logical pixels (96 DPI); the
// shell scales it to the DPI of the monitor the window is on.
#pragma once

#include <windows.h>

#include "core/window_config.h"

namespace qw::shell::webview2 {

struct WindowFrame {
  DWORD style;
  DWORD ex_style;
  int client_width;
  int client_height;
};

inline WindowFrame window_frame(const WindowConfig& config) {
  DWORD style = config.decorations ? WS_OVERLAPPEDWINDOW : WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX;
  if (!config.resizable) style &= ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
  if (!config.maximizable) style &= ~WS_MAXIMIZEBOX;
  if (!config.minimizable) style &= ~WS_MINIMIZEBOX;
  DWORD ex_style = 0;
  if (config.skip_taskbar) ex_style |= WS_EX_TOOLWINDOW;
  if (config.always_on_top) ex_style |= WS_EX_TOPMOST;
  return WindowFrame{style, ex_style, static_cast<int>(config.width), static_cast<int>(config.height)};
}

}  // namespace qw::shell::webview2
