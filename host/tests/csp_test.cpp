// The content security policy: parsing the manifest's text and building a page's header from it.
#include "core/csp.h"

#include <gtest/gtest.h>

#include "core/manifest.h"
#include "csp_hash.h"
#include "fixture_bundle.h"

namespace qw {
namespace {

using testing::FixtureBundle;

// The built-in policy parses and prints back exactly, so to_string keeps the order and spelling of
// the directives.
TEST(ContentSecurityPolicy, ParsesTheManifestsPolicyAndPrintsItBack) {
  const ManifestSource source = built_in_manifest_source();
  ASSERT_TRUE(source.csp.has_value());
  auto policy = ContentSecurityPolicy::parse(*source.csp);
  ASSERT_TRUE(policy.ok()) << policy.error().message;
  EXPECT_EQ(policy->to_string(), *source.csp);
  ASSERT_EQ(policy->directives.size(), 9u);
  EXPECT_EQ(policy->directives[4].name, "connect-src");
  EXPECT_EQ(policy->directives[4].sources, std::vector<std::string>{"http://127.0.0.1:5213"});
}

TEST(ContentSecurityPolicy, ToleratesSpacingAndEmptyDirectives) {
  // The directive name is lowercased, runs of spaces collapse, and empty directives between ";;"
  // or before a trailing ";" are dropped.
  auto policy = ContentSecurityPolicy::parse("  Default-Src   'self'  ;; img-src 'self' data: ; ");
  ASSERT_TRUE(policy.ok());
  EXPECT_EQ(policy->to_string(), "default-src 'self'; img-src 'self' data:");
}

TEST(ContentSecurityPolicy, RefusesWhatDoesNotParse) {
  // Refused, in order: empty text, directives that are all empty, a name with an underscore, a
  // repeated directive, and a source with no name before it.
  for (const char* text : {"", " ; ; ", "default_src 'self'", "script-src 'self'; script-src 'none'", "'self'"})
    EXPECT_FALSE(ContentSecurityPolicy::parse(text).ok()) << text;
}

TEST(CspHeader, AppendsTheGlobalScriptHashToScriptSrc) {
  const std::string hash = csp_sha256_source("console.log(1)");
  ASSERT_EQ(hash.size(), 53u);
  FixtureBundle fixture;
  fixture.global_hash(CspHash::Kind::Script, hash);
  const ManifestSource source = built_in_manifest_source();
  auto policy = ContentSecurityPolicy::parse(*source.csp);
  ASSERT_TRUE(policy.ok());
  // The hash is appended after script-src's own sources. The other eight directives come out
  // unchanged and in the same order.
  EXPECT_EQ(csp_header_for_page(policy.value(), fixture.bundle(), "/index.html"),
            "default-src 'self'; script-src 'self' " + hash +
                "; style-src 'self'; img-src 'self' data:; connect-src http://127.0.0.1:5213; object-src 'none'; "
                "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
}

TEST(CspHeader, PerPageHashesApplyToTheirPageOnly) {
  FixtureBundle fixture;
  fixture.page_hash("/a.html", CspHash::Kind::Script, "'sha256-a'")
      .page_hash("/b.html", CspHash::Kind::Style, "'sha256-b'");
  auto policy = ContentSecurityPolicy::parse("script-src 'self'; style-src 'self'");
  ASSERT_TRUE(policy.ok());
  // Each page hash reaches only the page key it was registered for; "/index.html" has none and
  // gets the bare policy.
  EXPECT_EQ(csp_header_for_page(*policy, fixture.bundle(), "/a.html"),
            "script-src 'self' 'sha256-a'; style-src 'self'");
  EXPECT_EQ(csp_header_for_page(*policy, fixture.bundle(), "/b.html"),
            "script-src 'self'; style-src 'self' 'sha256-b'");
  EXPECT_EQ(csp_header_for_page(*policy, fixture.bundle(), "/index.html"), "script-src 'self'; style-src 'self'");
}

TEST(CspHeader, AddsAMissingDirectiveAtTheEndAndRepeatsNoSource) {
  FixtureBundle fixture;
  fixture.global_hash(CspHash::Kind::Script, "'sha256-x'").global_hash(CspHash::Kind::Script, "'sha256-x'");
  auto policy = ContentSecurityPolicy::parse("default-src 'none'");
  ASSERT_TRUE(policy.ok());
  // The policy has no script-src, so one is added after the existing directives. The hash
  // registered twice appears once.
  EXPECT_EQ(csp_header_for_page(*policy, fixture.bundle(), "/index.html"), "default-src 'none'; script-src 'sha256-x'");
}

TEST(CspHeader, WithoutHashesThePolicyIsUnchanged) {
  FixtureBundle fixture;
  auto policy = ContentSecurityPolicy::parse("default-src 'self'; script-src 'self'");
  ASSERT_TRUE(policy.ok());
  // With no hashes in the bundle, the header is the policy's own text.
  EXPECT_EQ(csp_header_for_page(*policy, fixture.bundle(), "/index.html"), "default-src 'self'; script-src 'self'");
}

}  // namespace
}  // namespace qw
