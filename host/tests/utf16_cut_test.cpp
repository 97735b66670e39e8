#include "shell/webview2/utf16_cut.h"

#include <gtest/gtest.h>

namespace qw::shell::webview2 {
namespace {

TEST(Utf16Cut, NeverSplitsASurrogatePair) {
  struct Case {
    std::u16string_view text;
    std::size_t limit;
    std::size_t length;
  };
  const Case cases[] = {
      {u"Critical alert", 64, 14},
      {u"Critical alert", 8, 8},
      {u"", 0, 0},
      // U+1F6A8 (police light) is two units: a cut after its first would leave half a character.
      {u"ab\U0001F6A8cd", 3, 2},
      {u"ab\U0001F6A8cd", 4, 4},
      {u"ab\U0001F6A8cd", 5, 5},
      {u"\U0001F6A8", 1, 0},
      // A lone low surrogate at the cut is no pair to keep together.
      {u"ab\xDC00", 3, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(utf16_fitting_length(c.text, c.limit), c.length) << "limit " << c.limit;
}

}  // namespace
}  // namespace qw::shell::webview2
