// What the shell does when the web process of a window ends (crashed, killed, out of memory): reload the page once;
// a second end within a minute of the first gives up, and the application ends with an error. Platform-free.
#pragma once

#include <chrono>
#include <optional>

namespace qw::shell {

class WebProcessWatch {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kWindow{60};

  enum class Action { Reload, GiveUp };

  // The web process ended at `now`.
  Action ended(Clock::time_point now) {
    if (last_reload_ && now - *last_reload_ < kWindow) return Action::GiveUp;
    last_reload_ = now;
    return Action::Reload;
  }

 private:
  std::optional<Clock::time_point> last_reload_;
};

}  // namespace qw::shell
