// AssetProvider::answer, its seven steps, against a small fixture bundle.
#include "core/assets.h"

#include <gtest/gtest.h>

#include "printable.h"

#include "fixture_bundle.h"

namespace qw {
namespace {

using namespace std::string_literals;
using testing::FixtureBundle;

// Every fallback case expects exactly these bytes as its body, and its bytes must sniff as HTML,
// since "/missing.js" and "/missing.css" are expected to come back as text/html.
const std::string kPage = "<!doctype html>\n<html lang=\"en\"><body><div id=\"root\"></div></body></html>\n";
// The "s" suffix makes a std::string, so the embedded "\0" bytes are kept rather than ending the
// literal. The "/image.txt" case expects these bytes to sniff as image/png even though the
// extension says .txt.
const std::string kPng = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s + std::string(16, '\0');
// The "/archive.bin" case expects these bytes to sniff as application/gzip, so sniffing beats the
// .bin entry of the extension table.
const std::string kGzip = "\x1F\x8B\x08\0\0\0\0\0\0\x03"s;

// Builds one entry for each behaviour the cases below check. add_raw stores the given bytes with a
// declared decoded size, so it can hold entries that fail to decode, such as "/short.css": valid
// brotli that decodes to fewer than 999 bytes.
FixtureBundle make_fixture() {
  FixtureBundle f;
  // Some keys exist only as targets for a case. "/index" shows that an exact key beats the
  // "/index.html" fallback. "/\xEF\xBF\xBD.txt" is where invalid percent-escapes land after lossy
  // decoding. "/a%zz.txt" is where an invalid escape that is kept verbatim lands.
  f.add("/assets/index-abc.js", "console.log('script module');")
      .add("/index.html", kPage)
      .add("/assets/index-abc.css", "body{color:#111}")
      .add("/app-icon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>")
      .add("/logo.svg", "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>")
      .add("/docs.html", "docs, found by the .html fallback")
      .add("/guide/index.html", "guide, found by the /index.html fallback")
      .add("/index", "a key without extension, shadowing nothing")
      .add("/data.JS", "var upper = 1;")
      .add("/image.txt", kPng)
      .add("/notes.txt", "just notes")
      .add("/feed.xml", "<?xml version=\"1.0\"?><feed/>")
      .add("/run.sh", "#!/bin/sh\necho hi\n")
      .add("/archive.bin", kGzip)
      .add("/blob.bin", "opaque")
      .add("/table.csv", "a,b\n1,2\n")
      .add("/styles.less", "@x: 1;")
      .add("/styles.sass", "$x: 1")
      .add("/styles.styl", "x = 1")
      .add("/mod.mjs", "export {};")
      .add("/data.json", "{\"a\":1}")
      .add("/data.jsonld", "{\"@context\":{}}")
      .add("/clip.mp4", "not really a video")
      .add("/favicon.ico", "not really an icon")
      .add("/letter.rtf", "not really rtf")
      .add("/README", "no extension at all")
      .add("/file.unknown", "an unknown extension")
      .add("/caf\xC3\xA9.txt", "accented key")
      .add("/\xEF\xBF\xBD.txt", "key holding U+FFFD")
      .add("/a%zz.txt", "a literal percent sign")
      .add("/space file.txt", "a space")
      .add("/page.html", "<p>a second page</p>")
      // Damaged entries: they count as missing.
      .add_raw("/broken.js", "\xFF\xFF\xFF\xFF not brotli", 100)
      .add_raw("/short.css", testing::brotli_compress("body{}"), 999)  // decodes to fewer bytes than declared
      .add_raw("/empty-stream.txt", "", 0);
  return f;
}

// One lookup: the raw request path, the key the provider should settle on, and the type it should
// report.
struct Case {
  const char* request;
  std::string found_key;
  std::string content_type;
};
// gtest finds this overload by argument-dependent lookup and uses it to show a failing parameter
// as its request, passed through printable.
void PrintTo(const Case& c, std::ostream* os) { *os << testing::printable(c.request); }

class AnswerTest : public ::testing::TestWithParam<Case> {
 protected:
  // Each parameterised test gets a fresh fixture, and it lives as long as the provider that reads
  // fixture_.bundle().
  FixtureBundle fixture_ = make_fixture();
};

TEST_P(AnswerTest, FindsKeyAndType) {
  const Case& c = GetParam();
  // With no policy, pages carry no Content-Security-Policy header; EveryAnswerForbidsSniffing
  // relies on this.
  AssetProvider provider(fixture_.bundle(), std::nullopt);
  auto answer = provider.answer(c.request);
  ASSERT_TRUE(answer.ok()) << answer.error().message;
  EXPECT_EQ(answer->found_key, c.found_key) << "request " << c.request;
  EXPECT_EQ(answer->content_type, c.content_type) << "request " << c.request;
  // The body is checked against get() on the same key, not a literal, so each case ties the answer
  // to the decoded entry.
  EXPECT_EQ(answer->body, provider.get(c.found_key).value());
}

// Worked traces. "/index.html/" loses one trailing slash and hits. "/index.html//" loses only one,
// so "/index.html/" misses, and so do its .html and /index.html fallbacks, and the page answers.
// "/space+file.txt" keeps its "+", misses, and gets the page. "/missing.svg" gets the page's bytes
// but image/svg+xml, because a request ending in .svg takes its type from the extension.
INSTANTIATE_TEST_SUITE_P(
    Answering, AnswerTest,
    ::testing::Values(
        // The page: "/", an empty path, one trailing slash removed, percent-encoded letters.
        Case{"/", "/index.html", "text/html"}, Case{"", "/index.html", "text/html"},
        Case{"/index.html", "/index.html", "text/html"}, Case{"/index.html/", "/index.html", "text/html"},
        Case{"/%69ndex.html", "/index.html", "text/html"}, Case{"/%69%6E%64%65%78.html", "/index.html", "text/html"},
        // Outside the table: three misses, then the page, as text/html.
        Case{"/dashboard", "/index.html", "text/html"}, Case{"/dashboard/", "/index.html", "text/html"},
        Case{"/config/deep/path", "/index.html", "text/html"}, Case{"/assets/", "/index.html", "text/html"},
        // ...whatever the requested extension says: the page's bytes sniff as HTML.
        Case{"/missing.js", "/index.html", "text/html"}, Case{"/missing.css", "/index.html", "text/html"},
        Case{"/missing.svg", "/index.html", "image/svg+xml"},
        // Only one trailing slash is removed.
        Case{"/index.html//", "/index.html", "text/html"}, Case{"//", "/index.html", "text/html"},
        // The bundle's files.
        Case{"/assets/index-abc.js", "/assets/index-abc.js", "text/javascript"},
        Case{"/assets/index-abc.js/", "/assets/index-abc.js", "text/javascript"},
        Case{"/assets/index-abc.css", "/assets/index-abc.css", "text/css"},
        Case{"/app-icon.svg", "/app-icon.svg", "image/svg+xml"},
        // .svg takes its type from the extension, never from sniffing (this one sniffs as XML).
        Case{"/logo.svg", "/logo.svg", "image/svg+xml"},
        // Fallbacks: key.html, key/index.html; an exact key wins over them.
        Case{"/docs", "/docs.html", "text/html"}, Case{"/guide", "/guide/index.html", "text/html"},
        Case{"/guide/", "/guide/index.html", "text/html"}, Case{"/index", "/index", "text/html"},
        // Extensions are compared case-sensitively: .JS is not .js.
        Case{"/data.JS", "/data.JS", "text/html"},
        // Sniffing wins over the extension unless it finds nothing (or plain text).
        Case{"/image.txt", "/image.txt", "image/png"}, Case{"/archive.bin", "/archive.bin", "application/gzip"},
        Case{"/feed.xml", "/feed.xml", "text/xml"}, Case{"/run.sh", "/run.sh", "text/x-shellscript"},
        Case{"/page.html", "/page.html", "text/html"},
        // The extension table.
        Case{"/notes.txt", "/notes.txt", "text/plain"}, Case{"/blob.bin", "/blob.bin", "application/octet-stream"},
        Case{"/table.csv", "/table.csv", "text/csv"}, Case{"/styles.less", "/styles.less", "text/css"},
        Case{"/styles.sass", "/styles.sass", "text/css"}, Case{"/styles.styl", "/styles.styl", "text/css"},
        Case{"/mod.mjs", "/mod.mjs", "text/javascript"}, Case{"/data.json", "/data.json", "application/json"},
        Case{"/data.jsonld", "/data.jsonld", "application/ld+json"}, Case{"/clip.mp4", "/clip.mp4", "video/mp4"},
        Case{"/favicon.ico", "/favicon.ico", "image/vnd.microsoft.icon"},
        Case{"/letter.rtf", "/letter.rtf", "application/rtf"}, Case{"/README", "/README", "text/html"},
        Case{"/file.unknown", "/file.unknown", "text/html"},
        // Percent-decoding: UTF-8, invalid UTF-8 as U+FFFD, invalid escapes kept, no "+" decoding.
        Case{"/caf%C3%A9.txt", "/caf\xC3\xA9.txt", "text/plain"}, Case{"/%FF.txt", "/\xEF\xBF\xBD.txt", "text/plain"},
        Case{"/%C3.txt", "/\xEF\xBF\xBD.txt", "text/plain"}, Case{"/a%zz.txt", "/a%zz.txt", "text/plain"},
        Case{"/space%20file.txt", "/space file.txt", "text/plain"}, Case{"/space+file.txt", "/index.html", "text/html"},
        // Damaged entries count as missing: the page answers.
        Case{"/broken.js", "/index.html", "text/html"}, Case{"/short.css", "/index.html", "text/html"},
        Case{"/empty-stream.txt", "/index.html", "text/html"}));

// Two answers for one key are compared by content and by buffer address, so any cache that handed
// back a shared buffer would fail the last expectation.
TEST(AssetProvider, DecompressesOnEveryRequest) {
  FixtureBundle fixture = make_fixture();
  AssetProvider provider(fixture.bundle(), std::nullopt);
  auto first = provider.answer("/assets/index-abc.js");
  auto second = provider.answer("/assets/index-abc.js");
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first->body, "console.log('script module');");
  EXPECT_EQ(first->body, second->body);
  EXPECT_NE(first->body.data(), second->body.data());  // two decodes, two buffers: nothing cached
}

// get() makes no difference between an absent key and one whose stream fails to decode or has the
// wrong length: both give nullopt.
TEST(AssetProvider, GetGivesNothingForMissingOrDamaged) {
  FixtureBundle fixture = make_fixture();
  AssetProvider provider(fixture.bundle(), std::nullopt);
  EXPECT_FALSE(provider.get("/nope").has_value());
  EXPECT_FALSE(provider.get("/broken.js").has_value());
  EXPECT_FALSE(provider.get("/short.css").has_value());
  EXPECT_EQ(provider.get("/index.html").value(), kPage);
}

// The only entry the fallback needs is "/index.html". Here it is stored damaged, so every request
// that would fall back to it fails, while a request for a key that decodes still succeeds.
TEST(AssetProvider, FailsOnlyWithoutThePage) {
  FixtureBundle fixture;
  fixture.add("/assets/index-abc.js", "1;").add_raw("/index.html", "damaged", 10);
  AssetProvider provider(fixture.bundle(), std::nullopt);
  EXPECT_FALSE(provider.answer("/").ok());
  EXPECT_FALSE(provider.answer("/dashboard").ok());
  EXPECT_TRUE(provider.answer("/assets/index-abc.js").ok());
}

// Paths a hostile page or link could send: each is a plain table miss answered with the page, never a crash, never
// an entry reached by walking out of a folder.
TEST(AssetProvider, HostilePathsGetThePage) {
  // No hostile path is normalised: each string, after percent-decoding and removing one trailing
  // slash, is looked up as a plain key. "/assets/../../etc/passwd" misses as it stands and the
  // page answers.
  FixtureBundle fixture = make_fixture();
  AssetProvider provider(fixture.bundle(), std::nullopt);
  const std::string hostile[] = {
      "/%00",
      "/index.html%00",
      "/assets/index-abc.js%00.html",
      "/%00/index.html",
      "/../index.html.",
      "/assets/../../etc/passwd",
      "/%2e%2e/%2E%2E/etc/passwd",
      "/assets/%2e%2e%2fapp-icon.svg.x",
      "/%C0%AE%C0%AE/%C0%AFetc",          // overlong "." and "/"
      "/%E0%80%AE%F8%88%80%80%80%FF%FE",  // overlong, five-byte, never-valid bytes
      "/%ED%A0%80%ED%B0%80",              // UTF-16 surrogates encoded as UTF-8
      "/%",
      "/%%",
      "/%%%",
      "/%0",
      "/%g0",
      "/%%30%30",
      "\\..\\index.html",
      "/?x#y",
      "/\r\nX-Injected: 1",
      std::string(1 << 20, 'a'),
      "/" + std::string(1 << 20, '/'),
      [] {
        std::string path;
        // Builds 65,536 repeats of a 10-character chunk, a 655,360-byte path that mixes invalid
        // UTF-8 with encoded dots.
        for (int i = 0; i < (1 << 16); ++i) path += "%FF%2e%2e/";
        return path;
      }(),
  };
  for (const std::string& path : hostile) {
    auto answer = provider.answer(path);
    // Only the first 40 characters go into the message, so that a failure on a megabyte path stays
    // readable.
    ASSERT_TRUE(answer.ok()) << testing::printable(path.substr(0, 40));
    EXPECT_EQ(answer->found_key, "/index.html") << testing::printable(path.substr(0, 40));
    EXPECT_EQ(answer->content_type, "text/html") << testing::printable(path.substr(0, 40));
    EXPECT_EQ(answer->body, kPage);
  }
}

// No policy is given, so every answer, the fallback page included, carries exactly one header.
TEST(AssetProvider, EveryAnswerForbidsSniffing) {
  FixtureBundle fixture = make_fixture();
  AssetProvider provider(fixture.bundle(), std::nullopt);
  for (const char* path : {"/", "/assets/index-abc.js", "/assets/index-abc.css", "/app-icon.svg", "/dashboard"}) {
    auto answer = provider.answer(path);
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer->headers, (std::vector<HttpHeader>{{"X-Content-Type-Options", "nosniff"}})) << path;
  }
}

TEST(AssetProvider, PagesCarryThePolicyWithTheBundlesHashes) {
  FixtureBundle fixture = make_fixture();
  // The global script hash goes into every .html page; the style hash goes only into "/page.html".
  fixture.global_hash(CspHash::Kind::Script, "'sha256-global'")
      .page_hash("/page.html", CspHash::Kind::Style, "'sha256-page-style'");
  auto policy = ContentSecurityPolicy::parse("default-src 'self'; script-src 'self'; style-src 'self'");
  ASSERT_TRUE(policy.ok());
  AssetProvider provider(fixture.bundle(), policy.value());

  // EXPECT_TRUE rather than ASSERT_TRUE because this lambda returns a value, and gtest's ASSERT
  // macros only compile in functions returning void.
  auto csp_of = [&](const char* path) -> std::optional<std::string> {
    auto answer = provider.answer(path);
    EXPECT_TRUE(answer.ok());
    for (const HttpHeader& h : answer->headers)
      if (h.name == "Content-Security-Policy") return h.value;
    return std::nullopt;
  };
  // The index page gets the global hash after 'self' in script-src and no style hash, since its
  // key has no page hash.
  const std::string index_policy = "default-src 'self'; script-src 'self' 'sha256-global'; style-src 'self'";
  EXPECT_EQ(csp_of("/"), index_policy);
  EXPECT_EQ(csp_of("/dashboard"), index_policy);  // the fallback page: the found key ends in .html
  EXPECT_EQ(csp_of("/docs"), index_policy);       // found as /docs.html
  EXPECT_EQ(csp_of("/page.html"),
            "default-src 'self'; script-src 'self' 'sha256-global'; style-src 'self' 'sha256-page-style'");
  EXPECT_EQ(csp_of("/assets/index-abc.js"), std::nullopt);
  EXPECT_EQ(csp_of("/app-icon.svg"), std::nullopt);
  // The policy follows the key that was found, not the request: "/index" is an exact key without
  // .html, so it gets no header.
  EXPECT_EQ(csp_of("/index"), std::nullopt);  // the key itself does not end in .html

  auto answer = provider.answer("/");
  ASSERT_TRUE(answer.ok());
  // When both headers are present, the policy comes first and nosniff second.
  ASSERT_EQ(answer->headers.size(), 2u);
  EXPECT_EQ(answer->headers[1], (HttpHeader{"X-Content-Type-Options", "nosniff"}));
}

// A raw input for percent_decode_lossy and its expected bytes.
struct DecodeCase {
  const char* in;
  std::string out;
};
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << testing::printable(c.in); }

class PercentDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PercentDecodeTest, Decodes) { EXPECT_EQ(percent_decode_lossy(GetParam().in), GetParam().out); }

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

// Traces. "%%41": the first "%" has no two hex digits after it and is kept, then "%41" gives "A".
// "%E0%80%AF": E0 only accepts A0 to BF next, so E0, 80 and AF each become one U+FFFD. "%F0%9F%98"
// is a valid but cut-off prefix, so one replacement. The last literal is split so that "\xFF" is
// not read as the hex escape "\xFFa". It shows that a raw invalid byte is replaced as well, not
// only escaped ones.
INSTANTIATE_TEST_SUITE_P(Lossy, PercentDecodeTest,
                         ::testing::Values(DecodeCase{"", ""}, DecodeCase{"/plain", "/plain"},
                                           DecodeCase{"%41%2f", "A/"}, DecodeCase{"%e2%82%ac", "\xE2\x82\xAC"},
                                           DecodeCase{"%F0%9F%98%80", "\xF0\x9F\x98\x80"}, DecodeCase{"%", "%"},
                                           DecodeCase{"%4", "%4"}, DecodeCase{"%%41", "%A"}, DecodeCase{"%G1", "%G1"},
                                           DecodeCase{"a+b", "a+b"}, DecodeCase{"%00", std::string(1, '\0')},
                                           // Invalid UTF-8: one U+FFFD per maximal invalid subpart.
                                           DecodeCase{"%FF", R}, DecodeCase{"%80", R}, DecodeCase{"%C0%AF", R + R},
                                           DecodeCase{"%F0%9F%98", R}, DecodeCase{"%F0%9F%98x", R + "x"},
                                           DecodeCase{"%E0%80%AF", R + R + R}, DecodeCase{"%ED%A0%80", R + R + R},
                                           DecodeCase{"%F4%90%80%80", R + R + R + R}, DecodeCase{"%E2%82", R},
                                           DecodeCase{"%E2%82%E2%82%AC", R + "\xE2\x82\xAC"},
                                           DecodeCase{"\xFF"
                                                      "a",
                                                      R + "a"}));

// The extension is the text after the last "." anywhere in the path. For "dir.v2/file" that is
// "v2/file", which is not in the table, so the text/html default applies. For "trailing." it is
// empty.
TEST(ContentType, ExtensionTableIsCaseSensitive) {
  EXPECT_EQ(content_type_from_extension("a.js"), "text/javascript");
  EXPECT_EQ(content_type_from_extension("a.JS"), "text/html");
  EXPECT_EQ(content_type_from_extension("a.Css"), "text/html");
  EXPECT_EQ(content_type_from_extension("no-dot"), "text/html");
  EXPECT_EQ(content_type_from_extension("dir.v2/file"), "text/html");  // the text after the last "."
  EXPECT_EQ(content_type_from_extension("trailing."), "text/html");
  EXPECT_EQ(content_type_from_extension("a.tar.bin"), "application/octet-stream");
}

TEST(ContentType, SniffedPlainTextFallsBackToTheExtension) {
  // Nothing in the signature list yields text/plain, so plain bytes always take the extension's type.
  EXPECT_EQ(content_type_for("x.css", "hello"), "text/css");
  // The .svg extension beats a PNG sniff, while a .js extension loses to the same bytes.
  EXPECT_EQ(content_type_for("x.svg", "\x89PNG\r\n\x1A\n"), "image/svg+xml");
  EXPECT_EQ(content_type_for("x.js", "\x89PNG\r\n\x1A\n"), "image/png");
}

}  // namespace
}  // namespace qw
