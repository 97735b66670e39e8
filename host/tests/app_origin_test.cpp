// The Windows backend's application origin: which request addresses are ours and what path the asset provider
// gets, and the header block of an answer.
#include "shell/webview2/app_origin.h"

#include <gtest/gtest.h>

namespace qw::shell::webview2 {
namespace {

TEST(AppOrigin, StartAddressOfTheWindowsUrl) {
  EXPECT_EQ(start_address("index.html"), "http://quellwatch.localhost/index.html");
  EXPECT_EQ(start_address("/index.html"), "http://quellwatch.localhost/index.html");
  EXPECT_EQ(start_address(""), "http://quellwatch.localhost/");
}

TEST(AppOrigin, PathOfAnAddressOnTheOrigin) {
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"http://quellwatch.localhost/", "/"},
      {"http://quellwatch.localhost", "/"},
      {"http://quellwatch.localhost/index.html", "/index.html"},
      {"http://quellwatch.localhost/assets/index-BTHkDc9_.js", "/assets/index-BTHkDc9_.js"},
      {"http://quellwatch.localhost/dashboard?x=1#/events", "/dashboard"},
      {"http://quellwatch.localhost/#/onboarding", "/"},
      {"http://quellwatch.localhost/%69ndex.html", "/%69ndex.html"},  // escapes are the provider's to decode
      {"HTTP://Quellwatch.LocalHost/index.html", "/index.html"},
      {"http://quellwatch.localhost:80/index.html", "/index.html"},
      // Anything else is not ours: other hosts, look-alike hosts, other ports and schemes, files.
      {"http://quellwatch.localhost.example.com/index.html", std::nullopt},
      {"http://quellwatch.localhostx/", std::nullopt},
      {"http://quellwatch.localhost:8080/", std::nullopt},
      {"https://quellwatch.localhost/", std::nullopt},
      {"http://127.0.0.1:5213/api/configuration", std::nullopt},
      {"file:///C:/Users/me/Desktop/report.html", std::nullopt},
      {"about:blank", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(path_on_app_origin(c.uri), c.path) << c.uri;
}

TEST(AppOrigin, HeaderBlockCarriesTheContentTypeThenTheAnswersHeaders) {
  AssetAnswer answer;
  answer.content_type = "text/html";
  EXPECT_EQ(response_header_block(answer), "Content-Type: text/html");
  answer.headers = {{"Content-Security-Policy", "default-src 'self'"}, {"X-Content-Type-Options", "nosniff"}};
  EXPECT_EQ(
      response_header_block(answer),
      "Content-Type: text/html\r\nContent-Security-Policy: default-src 'self'\r\nX-Content-Type-Options: nosniff");
}

}  // namespace
}  // namespace qw::shell::webview2
