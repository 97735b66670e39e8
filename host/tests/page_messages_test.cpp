/*
 * Tests that messages from the page are turned into requests only when they come from the
 * application origin, and that permissions are granted on the same terms. From the origin, only
 * known message kinds in JSON parse to a request. Notifications are granted only to pages on the
 * origin, and the Other permission is never granted.
 */
#include "shell/page_messages.h"

#include <gtest/gtest.h>

namespace qw::shell {
namespace {

constexpr std::string_view kOrigin = "quellwatch://localhost";

// Each row checks both the message parse and the notification grant for the same page.
TEST(PageMessages, OnlyTheApplicationPageIsHeardOrGranted) {
  constexpr std::string_view kOpen = R"({"kind":"open-download-folder"})";
  struct Case {
    std::string_view page;
    std::string_view message;
    std::optional<PageRequest> request;
    bool notifications;
  };
  // An unknown kind with extra fields and a non-JSON string give no request even from the origin.
  // A blob URL of the origin counts as off the origin for both checks.
  const Case cases[] = {
      {"quellwatch://localhost/dashboard", kOpen, PageRequest::OpenDownloadFolder, true},
      {"quellwatch://localhost", kOpen, PageRequest::OpenDownloadFolder, true},
      {"quellwatch://localhost/", R"({"kind":"open-file","path":"/etc"})", std::nullopt, true},  // unknown kinds
      {"quellwatch://localhost/", "open-download-folder", std::nullopt, true},                   // not JSON
      {"quellwatch://localhost.evil/", kOpen, std::nullopt, false},
      {"quellwatch://localhost:8080/", kOpen, std::nullopt, false},
      {"blob:quellwatch://localhost/0b7f6a2e", kOpen, std::nullopt, false},
      {"http://localhost/", kOpen, std::nullopt, false},
      {"", kOpen, std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(page_request_from(c.message, c.page, kOrigin), c.request) << c.page << " " << c.message;
    EXPECT_EQ(may_grant(Permission::Notifications, c.page, kOrigin), c.notifications) << c.page;
    // The Other permission is refused for every page, including pages on the origin.
    EXPECT_FALSE(may_grant(Permission::Other, c.page, kOrigin)) << c.page;
  }
}

}  // namespace
}  // namespace qw::shell
