// The Win32 frame of the manifest's window: the usual frame buttons, resizable, on the taskbar, 800 by 600.
#include "shell/webview2/window_frame.h"

#include <gtest/gtest.h>

#include "core/manifest.h"

namespace qw::shell::webview2 {
namespace {

TEST(WindowFrame, TheManifestsWindow) {
  const WindowFrame frame = window_frame(built_in_manifest_source().windows.at(0));
  EXPECT_EQ(frame.style, static_cast<DWORD>(WS_OVERLAPPEDWINDOW));
  EXPECT_EQ(frame.ex_style, 0u);  // not a tool window, so on the taskbar; not topmost
  EXPECT_EQ(frame.client_width, 800);
  EXPECT_EQ(frame.client_height, 600);
}

TEST(WindowFrame, KeysTakeAwayTheirPartOfTheFrame) {
  WindowConfig config;
  config.resizable = false;
  EXPECT_EQ(window_frame(config).style & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0u);
  config = {};
  config.minimizable = false;
  EXPECT_EQ(window_frame(config).style & WS_MINIMIZEBOX, 0u);
  EXPECT_NE(window_frame(config).style & WS_MAXIMIZEBOX, 0u);
  config = {};
  config.skip_taskbar = true;
  config.always_on_top = true;
  EXPECT_EQ(window_frame(config).ex_style, static_cast<DWORD>(WS_EX_TOOLWINDOW | WS_EX_TOPMOST));
}

}  // namespace
}  // namespace qw::shell::webview2
