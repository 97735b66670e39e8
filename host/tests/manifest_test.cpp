// ApplicationManifest: every value of the product's manifest, and the parsers behind them.
#include "core/manifest.h"

#include <gtest/gtest.h>

namespace qw {
namespace {

// EXPECT instead of ASSERT because gtest's ASSERT only works in functions returning void.
ApplicationManifest parsed() {
  auto m = parse_manifest(built_in_manifest_source());
  EXPECT_TRUE(m.ok()) << (m.ok() ? "" : m.error().message);
  return std::move(m).value();
}

TEST(Manifest, NamesVersionIdentifier) {
  const ApplicationManifest m = parsed();
  EXPECT_EQ(m.product_name, "Quellwatch Desktop");
  // Both braced members are empty: no pre-release and no build part.
  EXPECT_EQ(m.version, (SemVer{0, 1, 0, {}, {}}));
  EXPECT_EQ(m.version.to_string(), "0.1.0");
  EXPECT_EQ(m.identifier, "com.quellwatch.desktop");
  EXPECT_TRUE(validate_identifier(m.identifier).ok());
}

TEST(Manifest, DevelopmentAndBundleSettings) {
  const ApplicationManifest m = parsed();
  EXPECT_EQ(m.dev_url.scheme, "http");
  EXPECT_EQ(m.dev_url.host, "127.0.0.1");
  // 5173 is kept because it is not the default port of the scheme (see the :80 case below).
  EXPECT_EQ(m.dev_url.port, std::optional<std::uint16_t>(5173));
  EXPECT_EQ(m.dev_url.path, "/");
  EXPECT_EQ(m.dev_url.to_string(), "http://127.0.0.1:5173/");
  EXPECT_EQ(m.frontend_dist, "../dist");
  EXPECT_EQ(m.bundle_icons,
            (std::vector<std::string>{"icons/icon.ico", "icons/32x32.png", "icons/128x128.png", "icons/256x256.png"}));
}

// to_string joins directives with "; " and puts no separator after the last one.
TEST(Manifest, ThePolicyOfTheMend) {
  const ApplicationManifest m = parsed();
  ASSERT_TRUE(m.csp.has_value());
  EXPECT_EQ(m.csp->to_string(),
            "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
            "connect-src http://127.0.0.1:5213; object-src 'none'; base-uri 'none'; form-action 'none'; "
            "frame-ancestors 'none'");
}

TEST(Manifest, TheOneWindow) {
  const ApplicationManifest m = parsed();
  ASSERT_EQ(m.windows.size(), 1u);
  const WindowConfig& w = m.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_TRUE(w.create);
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Quellwatch Desktop");
  EXPECT_EQ(w.width, 800.0);
  EXPECT_EQ(w.height, 600.0);
  // None of the position or size limits is set, so the window takes only its 800 × 600 size.
  for (const auto* unset : {&w.x, &w.y, &w.min_width, &w.min_height, &w.max_width, &w.max_height})
    EXPECT_FALSE(unset->has_value());
  EXPECT_FALSE(w.center);
  for (bool on : {w.resizable, w.maximizable, w.minimizable, w.closable, w.decorations, w.shadow, w.visible, w.focus,
                  w.drag_drop_enabled, w.javascript_enabled, w.allow_link_preview})
    EXPECT_TRUE(on);
  for (bool off : {w.fullscreen, w.maximized, w.transparent, w.always_on_top, w.always_on_bottom, w.skip_taskbar,
                   w.content_protected, w.visible_on_all_workspaces, w.incognito, w.zoom_hotkeys_enabled,
                   w.browser_extensions_enabled, w.use_https_scheme, w.hidden_title, w.accept_first_mouse,
                   w.disable_input_accessory_view})
    EXPECT_FALSE(off);
  for (const auto* unset :
       {&w.user_agent, &w.proxy_url, &w.additional_browser_args, &w.window_classname, &w.parent, &w.tabbing_identifier,
        &w.background_color, &w.theme, &w.window_effects, &w.traffic_light_position})
    EXPECT_FALSE(unset->has_value());
  EXPECT_FALSE(w.devtools.has_value());
  EXPECT_FALSE(w.background_throttling.has_value());
  EXPECT_FALSE(w.prevent_overflow.has_value());
  EXPECT_EQ(w.title_bar_style, TitleBarStyle::Visible);
}

TEST(Manifest, PackageInformation) {
  auto p = parse_package(built_in_manifest_source().package);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->name, "Quellwatch Desktop");
  EXPECT_EQ(p->version.to_string(), "0.1.0");
  EXPECT_EQ(p->authors, "you");
  EXPECT_FALSE(p->description.empty());
  EXPECT_EQ(p->description.find('\n'), std::string::npos);
  EXPECT_EQ(p->description.find("Quellwatch"), std::string::npos);  // a generic placeholder
  EXPECT_EQ(p->package_name, "app");
}

TEST(Manifest, PermissionsOfWindowMain) {
  auto data = parse_permissions(built_in_manifest_source().capabilities);
  ASSERT_TRUE(data.ok());
  // The list comes back in manifest order for the window labelled "main".
  EXPECT_EQ(data->permissions_for("main"),
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
  EXPECT_TRUE(data->permissions_for("other").empty());
  // Labels are matched whole: a label that only starts with "main" gets nothing.
  EXPECT_TRUE(data->permissions_for("mainx").empty());
}

// ---- the parsers

struct VersionCase {
  const char* text;
  bool ok;
};
// Prints the version text in gtest's messages instead of the struct's raw bytes.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
class SemVerTest : public ::testing::TestWithParam<VersionCase> {};
TEST_P(SemVerTest, Parses) {
  auto v = SemVer::parse(GetParam().text);
  EXPECT_EQ(v.ok(), GetParam().ok) << GetParam().text;
  // A successful parse must print back the exact input, so nothing is normalised.
  if (v.ok()) EXPECT_EQ(v->to_string(), GetParam().text);
}
// Leading zeros are refused in the three numbers and in numeric pre-release parts, though "0"
// alone is fine. Empty parts, a "v" prefix, trailing space and numbers too large to hold are also
// refused.
INSTANTIATE_TEST_SUITE_P(Cases, SemVerTest,
                         ::testing::Values(VersionCase{"0.1.0", true}, VersionCase{"10.20.30", true},
                                           VersionCase{"1.0.0-alpha.1", true}, VersionCase{"1.0.0-0.3.7", true},
                                           VersionCase{"1.0.0+build.5", true}, VersionCase{"1.0.0-rc.1+b.2", true},
                                           VersionCase{"1.0.0-x-y-z.--", true}, VersionCase{"0.1", false},
                                           VersionCase{"0.1.0.0", false}, VersionCase{"01.1.0", false},
                                           VersionCase{"0.1.0-", false}, VersionCase{"0.1.0+", false},
                                           VersionCase{"0.1.0-01", false}, VersionCase{"0.1.0-a..b", false},
                                           VersionCase{"v0.1.0", false}, VersionCase{"", false},
                                           VersionCase{"0.1.x", false}, VersionCase{"0.1.0 ", false},
                                           VersionCase{"99999999999999999999.0.0", false}));

TEST(Url, ParsesAddresses) {
  // Scheme and host are lower-cased. Query and fragment are split off without their "?" and "#".
  auto u = Url::parse("HTTP://LocalHost:8080/a/b?q=1#f");
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->scheme, "http");
  EXPECT_EQ(u->host, "localhost");
  EXPECT_EQ(u->port, std::optional<std::uint16_t>(8080));
  EXPECT_EQ(u->path, "/a/b");
  EXPECT_EQ(u->query, std::optional<std::string>("q=1"));
  EXPECT_EQ(u->fragment, std::optional<std::string>("f"));
  EXPECT_EQ(Url::parse("http://127.0.0.1")->path, "/");
  // The scheme's default port is dropped, so the port is empty rather than 80.
  EXPECT_EQ(Url::parse("http://127.0.0.1:80/")->port, std::nullopt);  // the default port is not kept
  // An IPv6 host keeps its brackets.
  EXPECT_EQ(Url::parse("http://[::1]:5173/")->host, "[::1]");
  // A URL with no "//" authority keeps everything after the colon as its path.
  EXPECT_EQ(Url::parse("mailto:someone")->path, "someone");
  // Refused: no scheme, a malformed "//", empty host, port above 65535 or non-numeric, spaces,
  // user info, unclosed brackets, a scheme starting with a digit, and "<" in the host.
  for (const char* bad : {"", "127.0.0.1:5173", "http//127.0.0.1:5173/", "http:/127.0.0.1/", "http://", "http://:5173/",
                          "http://127.0.0.1:99999/", "http://127.0.0.1:51a3/", "http://a b/", "http://user@host/",
                          "http://[::1/", "1http://x/", "http://x<y/"})
    EXPECT_FALSE(Url::parse(bad).ok()) << bad;
}

TEST(GlobPattern, CompilesAndMatches) {
  auto main = GlobPattern::compile("main");
  ASSERT_TRUE(main.ok());
  // Matching is case-sensitive and covers the whole name.
  EXPECT_TRUE(main->matches("main"));
  EXPECT_FALSE(main->matches("Main"));
  EXPECT_FALSE(main->matches("main2"));
  EXPECT_FALSE(main->matches(""));
  EXPECT_TRUE(GlobPattern::compile("*")->matches("anything"));
  EXPECT_TRUE(GlobPattern::compile("win-?")->matches("win-1"));
  // "?" matches exactly one character.
  EXPECT_FALSE(GlobPattern::compile("win-?")->matches("win-10"));
  EXPECT_TRUE(GlobPattern::compile("w[a-c]n")->matches("wbn"));
  // "!" at the start of a class negates it.
  EXPECT_FALSE(GlobPattern::compile("w[!a-c]n")->matches("wbn"));
  // "**" crosses slashes, and is allowed only as a whole path segment.
  EXPECT_TRUE(GlobPattern::compile("a/**/b")->matches("a/x/y/b"));
  // A "]" right after "[" is a literal member, not the end of the class.
  EXPECT_TRUE(GlobPattern::compile("[]]")->matches("]"));
  // Refused: unclosed classes, and "**" or longer runs of "*" that do not fill a segment.
  for (const char* bad : {"[main", "ma***in", "ma**in", "a**/b", "[!", "["})
    EXPECT_FALSE(GlobPattern::compile(bad).ok()) << bad;
}

TEST(Identifier, ReverseDomain) {
  for (const char* good : {"com.quellwatch.desktop", "org.example.app-1", "a.b"})
    EXPECT_TRUE(validate_identifier(good).ok()) << good;
  // An identifier needs at least two dot-separated parts, with no empty parts, spaces, leading
  // hyphens or non-ASCII letters.
  for (const char* bad : {"", "quellwatch", "com..desktop", ".com.x", "com.x.", "com.quell watch.desktop",
                          "com.-x.desktop", "com.quellwatch.desktöp"})
    EXPECT_FALSE(validate_identifier(bad).ok()) << bad;
}

TEST(PermissionId, Parses) {
  // Both two-part and three-part identifiers are accepted.
  EXPECT_TRUE(PermissionId::parse("core:path:default").ok());
  EXPECT_TRUE(PermissionId::parse("shell:allow-open").ok());
  // Refused: a missing or empty part, capitals, and spaces.
  for (const char* bad : {"", "core", "core:", ":default", "core:Path:default", "core::default", "core:path default"})
    EXPECT_FALSE(PermissionId::parse(bad).ok()) << bad;
}

}  // namespace
}  // namespace qw
