/*
 * Table-driven tests of the shell's origin checks against a fixed origin, one row per URL with the
 * answer each check must give. The first table covers where the view may go and which URLs count
 * as something the page made itself. The second adds the page the view is on when a download is
 * offered. The third shows how an http origin is normalised: scheme and host case, the default
 * port, and the path extracted with its query and fragment dropped. Each assertion streams the
 * URL, so a failing row names itself.
 */
#include "shell/origin_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qw::shell {
namespace {

// The custom-scheme origin used by the first two tests; it has no port and no trailing slash.
constexpr std::string_view kOrigin = "quellwatch://localhost";

// Each row carries two answers for one URL. A blob on the origin is both navigable and a download.
// A data URL is only a download. The origin itself is navigable, with or without a path, query or
// fragment, but is never a download.
TEST(OriginRules, TheViewGoesOnlyToItsOwnOriginAndItsOwnBlobs) {
  struct Case {
    std::string_view url;
    bool navigate;
    bool download;
  };
  const Case cases[] = {
      {"quellwatch://localhost", true, false},
      {"quellwatch://localhost/", true, false},
      {"quellwatch://localhost/index.html#/dashboard", true, false},
      {"quellwatch://localhost?x=1", true, false},
      {"blob:quellwatch://localhost/0b7f6a2e-5d1c-4c1e-9d7e-1a2b3c4d5e6f", true, true},
      {"data:text/csv;charset=utf-8,a%2Cb", false, true},
      // Other origins, however close.
      {"quellwatch://otherhost/index.html", false, false},
      {"quellwatch://localhost.evil/", false, false},
      {"quellwatch://localhost:8080/", false, false},
      {"quellwatch://localhost@evil.example/", false, false},
      {"quellwatch://local", false, false},
      {"https://example.com/", false, false},
      {"http://127.0.0.1:5213/api/events", false, false},
      {"file:///etc/passwd", false, false},
      {"about:blank", false, false},
      {"javascript:alert(1)", false, false},
      {"blob:https://evil.example/0b7f6a2e", false, false},
      {"blob:quellwatch://otherhost/0b7f6a2e", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    // The streamed URL is appended to the failure message, so the failing row is reported.
    EXPECT_EQ(may_navigate_to(c.url, kOrigin), c.navigate) << c.url;
    EXPECT_EQ(is_page_made_download(c.url, kOrigin), c.download) << c.url;
  }
}

// Takes the download URL and the page shown when the download starts. Both must pass: the URL must
// be a blob or data URL of the origin, and the page must be on the origin.
TEST(OriginRules, ADownloadIsOfferedOnlyWhenThePageMadeItOnItsOwnOrigin) {
  constexpr std::string_view kBlob = "blob:quellwatch://localhost/0b7f6a2e-5d1c-4c1e-9d7e-1a2b3c4d5e6f";
  constexpr std::string_view kPage = "quellwatch://localhost/index.html";
  struct Case {
    std::string_view url;
    std::string_view page;
    bool offered;
  };
  // A plain same-origin URL ("report.csv") is refused because the page did not make it. A blob of
  // the origin is also refused when the page is off the origin, is empty or is about:blank.
  const Case cases[] = {
      {kBlob, kPage, true},
      {"data:text/csv;charset=utf-8,a%2Cb", kPage, true},
      {kBlob, "quellwatch://localhost", true},
      // Not made by the page.
      {"https://example.com/report.csv", kPage, false},
      {"quellwatch://localhost/report.csv", kPage, false},
      {"blob:https://evil.example/0b7f6a2e", kPage, false},
      // Made by a page that is not the interface (the view has left the origin).
      {kBlob, "https://example.com/", false},
      {kBlob, "quellwatch://localhost.evil/", false},
      {kBlob, "", false},
      {"data:text/csv,a", "about:blank", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(may_offer_download(c.url, c.page, kOrigin), c.offered) << c.url << " on " << c.page;
}

// Here the origin is http, so the scheme and host compare without case, and ":80" is the same as
// no port.
TEST(OriginRules, AnHttpOriginComparesWithoutCaseAndWithItsDefaultPort) {
  constexpr std::string_view kHttp = "http://quellwatch.localhost";
  struct Case {
    std::string_view url;
    // nullopt means the URL is off the origin; otherwise it holds the path, and "/" when the URL
    // has none.
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"http://quellwatch.localhost", "/"},
      {"HTTP://Quellwatch.LocalHost/index.html", "/index.html"},
      {"http://quellwatch.localhost:80/index.html?x=1#/events", "/index.html"},
      {"http://quellwatch.localhost?x=1", "/"},
      {"http://quellwatch.localhost:8080/", std::nullopt},
      {"http://quellwatch.localhost:800/", std::nullopt},
      {"http://quellwatch.localhost.example.com/", std::nullopt},
      {"https://quellwatch.localhost/", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_on_origin(c.url, kHttp), c.path) << c.url;
    // is_on_origin must agree with path_on_origin in every row.
    EXPECT_EQ(is_on_origin(c.url, kHttp), c.path.has_value()) << c.url;
  }
  // Only http has ":80" as its default: for the custom scheme it is another origin.
  EXPECT_FALSE(is_on_origin("quellwatch://localhost:80/", "quellwatch://localhost"));
  // The normalisation holds for both arguments of may_offer_download: an uppercase scheme inside
  // the blob and an explicit ":80" on the page still give an offer.
  EXPECT_TRUE(may_offer_download("blob:HTTP://quellwatch.localhost/0b7f", "http://quellwatch.localhost:80/", kHttp));
}

}  // namespace
}  // namespace qw::shell
