// How the console's web engine is set up. WebKitGTK's defaults are a general browser's; this window shows one page
// of three small tables from an embedded bundle. The choice is pure (what the machine has in, settings out), so it
// is tested without a display; engine_settings.cpp reads the machine and applies the choice.
#pragma once

#include <string>
#include <string_view>
#include <vector>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitSettings WebKitSettings;

namespace qw::shell::gtk {

struct EngineSettings {
  // Cache model "document viewer": no page cache and the smallest memory cache. The page never navigates back and
  // forward, and its assets come from memory already.
  bool document_viewer_cache = true;
  // Compositing and painting on the CPU. Only where there is no GPU to use: the engine's GL path would then run on a
  // software rasteriser (Mesa's llvmpipe), which costs memory and start-up and draws nothing faster.
  bool cpu_rendering = false;
};

// A GPU the engine could render with: a DRM render node (/dev/dri/renderD*), or the proprietary NVIDIA driver's
// device node, which works without one. A bare /dev/dri/card* (a display-only or firmware framebuffer driver)
// renders nothing.
inline bool has_gpu(const std::vector<std::string>& dri_entries, bool nvidia_device) {
  if (nvidia_device) return true;
  for (std::string_view name : dri_entries)
    if (name.starts_with("renderD")) return true;
  return false;
}

inline EngineSettings choose_engine_settings(bool gpu) {
  EngineSettings settings;
  settings.cpu_rendering = !gpu;
  return settings;
}

// The choice for this machine, read from /dev.
EngineSettings engine_settings_for_this_machine();
// Applies the context-wide part (before any view exists) and the per-view part.
void apply_engine_settings(WebKitWebContext* context, const EngineSettings& settings);
void apply_engine_settings(WebKitSettings* view_settings, const EngineSettings& settings);

}  // namespace qw::shell::gtk
