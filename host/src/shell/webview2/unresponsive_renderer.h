// When a renderer that has stopped answering counts as lost. WebView2 reports an unresponsive renderer again every
// few seconds until it answers; a page busy for a moment is left alone, one silent for kPatience is treated as a
// renderer that ended (reload once, give up on a second loss within a minute: web_process_watch.h). Reports further
// apart than kGap belong to separate episodes. Platform-free.
#pragma once

#include <chrono>
#include <optional>

namespace qw::shell::webview2 {

class UnresponsiveRenderer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kPatience{15};
  static constexpr std::chrono::seconds kGap{10};

  enum class Verdict { Wait, Lost };

  // The runtime reported the renderer unresponsive at `now`.
  Verdict reported(Clock::time_point now) {
    if (!since_ || now - last_ > kGap) since_ = now;
    last_ = now;
    if (now - *since_ < kPatience) return Verdict::Wait;
    // Acted on: if it still does not answer, that is a new wait.
    since_ = now;
    return Verdict::Lost;
  }

 private:
  std::optional<Clock::time_point> since_;
  Clock::time_point last_{};
};

}  // namespace qw::shell::webview2
