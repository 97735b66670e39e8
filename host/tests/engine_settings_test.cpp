#include "shell/gtk/engine_settings.h"

#include <gtest/gtest.h>

namespace qw::shell::gtk {
namespace {

TEST(EngineSettings, GpuIsARenderNodeOrTheNvidiaDevice) {
  struct Case {
    std::vector<std::string> dri;
    bool nvidia;
    bool gpu;
  };
  const Case cases[] = {
      {{}, false, false},         // no /dev/dri at all (a virtual machine, Xvfb)
      {{"card0"}, false, false},  // a display-only driver: scans out, renders nothing
      {{"by-path", "card0", "renderD128"}, false, true},
      {{"renderD129"}, false, true},
      {{}, true, true},            // NVIDIA's own driver without its DRM module
      {{"render"}, false, false},  // only the renderD prefix counts
  };
  for (const Case& c : cases) {
    EXPECT_EQ(has_gpu(c.dri, c.nvidia), c.gpu) << testing::PrintToString(c.dri) << " nvidia=" << c.nvidia;
  }
}

TEST(EngineSettings, CpuRenderingOnlyWithoutAGpuAndTheViewerCacheAlways) {
  EXPECT_FALSE(choose_engine_settings(true).cpu_rendering);
  EXPECT_TRUE(choose_engine_settings(false).cpu_rendering);
  EXPECT_TRUE(choose_engine_settings(true).document_viewer_cache);
  EXPECT_TRUE(choose_engine_settings(false).document_viewer_cache);
}

}  // namespace
}  // namespace qw::shell::gtk
