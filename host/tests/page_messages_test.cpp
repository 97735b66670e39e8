#include "shell/page_messages.h"

#include <gtest/gtest.h>

namespace qw::shell {
namespace {

constexpr std::string_view kOrigin = "quellwatch://localhost";

TEST(PageMessages, OnlyTheApplicationPageIsHeardOrGranted) {
  struct Case {
    std::string_view page;
    std::string_view kind;
    PageRequest request;
    bool notifications;
  };
  const Case cases[] = {
      {"quellwatch://localhost/dashboard", "open-download-folder", PageRequest::OpenDownloadFolder, true},
      {"quellwatch://localhost", "open-download-folder", PageRequest::OpenDownloadFolder, true},
      {"quellwatch://localhost/", "open-file", PageRequest::None, true},  // unknown kinds ask nothing
      {"quellwatch://localhost/", "", PageRequest::None, true},
      {"quellwatch://localhost.evil/", "open-download-folder", PageRequest::None, false},
      {"quellwatch://localhost:8080/", "open-download-folder", PageRequest::None, false},
      {"blob:quellwatch://localhost/0b7f6a2e", "open-download-folder", PageRequest::None, false},
      {"http://localhost/", "open-download-folder", PageRequest::None, false},
      {"", "open-download-folder", PageRequest::None, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(page_request(c.kind, c.page, kOrigin), c.request) << c.page << " " << c.kind;
    EXPECT_EQ(may_grant(Permission::Notifications, c.page, kOrigin), c.notifications) << c.page;
    EXPECT_FALSE(may_grant(Permission::Other, c.page, kOrigin)) << c.page;
  }
}

TEST(PageMessages, DownloadOutcomesAreEscapedJson) {
  const auto wrap = [](std::string detail) {
    return "window.dispatchEvent(new CustomEvent('quellwatch-host', {detail: " + detail + "}));";
  };
  EXPECT_EQ(
      download_event_script(
          {DownloadOutcome::State::Saved, "quellwatch-events-2026-12-14.csv", "/home/u/Downloads", ""}),
      wrap(
          R"({"kind":"download","state":"saved","fileName":"quellwatch-events-2026-12-14.csv","folder":"/home/u/Downloads"})"));
  EXPECT_EQ(download_event_script({DownloadOutcome::State::Cancelled, "", "", ""}),
            wrap(R"({"kind":"download","state":"cancelled"})"));
  // A file name can hold anything but "/" and NUL: none of it may end the string or the script.
  EXPECT_EQ(
      download_event_script({DownloadOutcome::State::Saved,
                             "a\"b\\c'</script>\n\x7f"
                             "é.csv",
                             "/tmp/x", ""}),
      wrap(
          R"({"kind":"download","state":"saved","fileName":"a\"b\\c'\u003c/script\u003e\u000a\u007fé.csv","folder":"/tmp/x"})"));
  EXPECT_EQ(download_event_script({DownloadOutcome::State::Failed, "", "", "No space left on device"}),
            wrap(R"({"kind":"download","state":"failed","reason":"No space left on device"})"));
}

}  // namespace
}  // namespace qw::shell
