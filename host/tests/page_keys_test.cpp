#include "shell/webview2/page_keys.h"

#include <gtest/gtest.h>

namespace qw::shell::webview2 {
namespace {

TEST(PageKeys, TheConsoleTakesReloadAndHistoryAndLeavesTheRest) {
  struct Case {
    KeyChord key;
    bool repeated;
    std::optional<PageKey> action;
  };
  const Case cases[] = {
      {{kKeyF5}, false, PageKey::Reload},
      {{kKeyR, true}, false, PageKey::Reload},
      {{kKeyLeft, false, true}, false, PageKey::Back},
      {{kKeyRight, false, true}, false, PageKey::Forward},
      // Held down: history steps repeat, a reload does not.
      {{kKeyF5}, true, std::nullopt},
      {{kKeyR, true}, true, std::nullopt},
      {{kKeyLeft, false, true}, true, PageKey::Back},
      // Other chords of the same keys are the page's (Ctrl+Shift+R, Ctrl+F5, a bare arrow in a text field).
      {{kKeyR, true, false, true}, false, std::nullopt},
      {{kKeyF5, true}, false, std::nullopt},
      {{kKeyR}, false, std::nullopt},
      {{kKeyLeft}, false, std::nullopt},
      {{kKeyLeft, true, true}, false, std::nullopt},
      {{kKeyRight, false, true, true}, false, std::nullopt},
      // Print and find: nothing, the console has neither.
      {{'P', true}, false, std::nullopt},
      {{'F', true}, false, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(page_key(c.key, c.repeated), c.action)
        << "key " << c.key.virtual_key << " ctrl " << c.key.ctrl << " alt " << c.key.alt << " shift " << c.key.shift
        << " repeated " << c.repeated;
}

}  // namespace
}  // namespace qw::shell::webview2
