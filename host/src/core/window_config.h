// The settings of one window of the manifest, under the shell's window keys. Defaults are the shell's
// defaults; "not set" keys are empty optionals.
#pragma once

#include <optional>
#include <string>

namespace qw {

enum class TitleBarStyle { Visible, Transparent, Overlay };

struct WindowConfig {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";  // a path on the application origin
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> x, y, min_width, min_height, max_width, max_height;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool shadow = true;
  bool visible = true;
  bool focus = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  bool content_protected = false;
  bool visible_on_all_workspaces = false;
  bool drag_drop_enabled = true;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  bool javascript_enabled = true;  // script execution
  bool allow_link_preview = true;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  bool disable_input_accessory_view = false;
  std::optional<std::string> user_agent, proxy_url, additional_browser_args, window_classname, parent,
      tabbing_identifier, background_color, theme, window_effects, traffic_light_position;
  std::optional<bool> devtools, background_throttling, prevent_overflow;
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
};

}  // namespace qw
