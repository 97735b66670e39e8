/*
 * Tests the restart policy for an ended web process. The first end asks for a reload. Another end
 * less than 60 s after the last reload means give up. At 60 s or later, it reloads again and the
 * window starts over from that reload.
 */
#include "shell/web_process_watch.h"

#include <gtest/gtest.h>

namespace qw::shell {
namespace {

using namespace std::chrono_literals;
using Action = WebProcessWatch::Action;

TEST(WebProcessWatch, ReloadsOnceThenGivesUpWithinAMinute) {
  WebProcessWatch watch;
  const auto t0 = WebProcessWatch::Clock::time_point{} + 1h;
  EXPECT_EQ(watch.ended(t0), Action::Reload);
  EXPECT_EQ(watch.ended(t0 + 59s), Action::GiveUp);
}

TEST(WebProcessWatch, AnEndAfterAMinuteReloadsAgain) {
  WebProcessWatch watch;
  const auto t0 = WebProcessWatch::Clock::time_point{} + 1h;
  EXPECT_EQ(watch.ended(t0), Action::Reload);
  EXPECT_EQ(watch.ended(t0 + 60s), Action::Reload);
  // The ten minutes are measured from the reload at t0+60s, so t0+60s+10min is far outside the
  // window, and one second later is inside.
  EXPECT_EQ(watch.ended(t0 + 60s + 10min), Action::Reload);
  EXPECT_EQ(watch.ended(t0 + 60s + 10min + 1s), Action::GiveUp);
}

}  // namespace
}  // namespace qw::shell
