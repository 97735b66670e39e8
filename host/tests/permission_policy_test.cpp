// The Windows backend's answers to the page's permission requests: the network and notification kinds for the
// application origin, nothing else for anyone.
#include "shell/webview2/permission_policy.h"

#include <gtest/gtest.h>

namespace qw::shell::webview2 {
namespace {

TEST(PermissionPolicy, TheOriginGetsTheServiceAndNotificationsAndNothingElse) {
  constexpr std::string_view kPage = "http://quellwatch.localhost/index.html";
  struct Case {
    int kind;
    std::string_view uri;
    PermissionAnswer answer;
  };
  using enum PermissionAnswer;
  const Case cases[] = {
      {kPermissionLoopbackNetwork, kPage, Allow},
      {kPermissionLocalNetwork, kPage, Allow},
      {kPermissionNotifications, "http://quellwatch.localhost/dashboard", Allow},
      {kPermissionNotifications, "http://quellwatch.localhost", Allow},
      {0, kPage, Deny},   // unknown
      {1, kPage, Deny},   // microphone
      {2, kPage, Deny},   // camera
      {3, kPage, Deny},   // geolocation
      {6, kPage, Deny},   // clipboard read
      {8, kPage, Deny},   // file read and write
      {13, kPage, Deny},  // persistent storage
      {99, kPage, Deny},  // newer than this build
      {kPermissionLoopbackNetwork, "https://example.com/", Deny},
      {kPermissionNotifications, "http://quellwatch.localhost.example.com/", Deny},
      {kPermissionLocalNetwork, "http://quellwatch.localhost:8080/", Deny},
      {kPermissionNotifications, "https://quellwatch.localhost/", Deny},
      {kPermissionNotifications, "", Deny},
  };
  for (const Case& c : cases)
    EXPECT_EQ(permission_answer(c.kind, c.uri), c.answer) << "kind " << c.kind << " from " << c.uri;
}

}  // namespace
}  // namespace qw::shell::webview2
