/*
 * Reads /dev for render nodes and the NVIDIA device, lets the header's pure choice turn that into
 * settings, and applies them in two places: the cache model on the web context and the
 * acceleration policy on each view's settings.
 */
#include "shell/gtk/engine_settings.h"

#include <filesystem>
#include <system_error>

#include <webkit2/webkit2.h>

namespace qw::shell::gtk {

EngineSettings engine_settings_for_this_machine() {
  std::vector<std::string> dri_entries;
  std::error_code error;
  // A missing or unreadable /dev/dri stops the loop at once, leaving the list empty.
  for (std::filesystem::directory_iterator it("/dev/dri", error), end; !error && it != end; it.increment(error))
    dri_entries.push_back(it->path().filename().string());
  const bool nvidia_device = std::filesystem::exists("/dev/nvidia0", error);
  return choose_engine_settings(has_gpu(dri_entries, nvidia_device));
}

void apply_engine_settings(WebKitWebContext* context, const EngineSettings& settings) {
  if (settings.document_viewer_cache) webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
}

void apply_engine_settings(WebKitSettings* view_settings, const EngineSettings& settings) {
  if (settings.cpu_rendering)
    webkit_settings_set_hardware_acceleration_policy(view_settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace qw::shell::gtk
