#include "shell/webview2/unresponsive_renderer.h"

#include <gtest/gtest.h>

namespace qw::shell::webview2 {
namespace {

using namespace std::chrono_literals;
using Verdict = UnresponsiveRenderer::Verdict;
const auto t0 = UnresponsiveRenderer::Clock::time_point{} + 1h;

TEST(UnresponsiveRenderer, LostOnlyAfterReportsSpanningThePatience) {
  UnresponsiveRenderer renderer;
  // Reported every 5 s, as the runtime does while the renderer stays silent.
  EXPECT_EQ(renderer.reported(t0), Verdict::Wait);
  EXPECT_EQ(renderer.reported(t0 + 5s), Verdict::Wait);
  EXPECT_EQ(renderer.reported(t0 + 10s), Verdict::Wait);
  EXPECT_EQ(renderer.reported(t0 + 15s), Verdict::Lost);
  // Still silent after the recovery: another full wait before it counts again.
  EXPECT_EQ(renderer.reported(t0 + 20s), Verdict::Wait);
  EXPECT_EQ(renderer.reported(t0 + 25s), Verdict::Wait);
  EXPECT_EQ(renderer.reported(t0 + 30s), Verdict::Lost);
}

TEST(UnresponsiveRenderer, ShortBusySpellsApartNeverAddUp) {
  UnresponsiveRenderer renderer;
  // Two reports, then it answered (no report for longer than the gap), then two more: never 15 s in one spell.
  for (auto start : {t0, t0 + 30s, t0 + 60s}) {
    EXPECT_EQ(renderer.reported(start), Verdict::Wait);
    EXPECT_EQ(renderer.reported(start + 9s), Verdict::Wait);
  }
}

}  // namespace
}  // namespace qw::shell::webview2
