// Content security policy: the manifest's policy, parsed into directives, and the header served with a page
// with a page: the policy plus the bundle's hash sources for that page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/bundle.h"
#include "qw/result.h"

namespace qw {

struct CspDirective {
  std::string name;                  // lower case, e.g. "script-src"
  std::vector<std::string> sources;  // e.g. "'self'", "http://127.0.0.1:5213"
};

struct ContentSecurityPolicy {
  std::vector<CspDirective> directives;  // in the order of the policy text

  // "name source source; name source ..." — empty directives between semicolons are skipped; a directive name is
  // letters, digits and "-"; a repeated directive or a policy without any directive does not parse.
  static Result<ContentSecurityPolicy> parse(std::string_view text);

  std::string to_string() const;  // directives joined by "; ", sources by " "
};

// The Content-Security-Policy header for the page stored under `page_key`: the bundle's global hashes, then the
// page's own, each appended to "script-src" or "style-src" (a directive that is missing is added at the end;
// a source already present is not repeated).
std::string csp_header_for_page(const ContentSecurityPolicy& policy, const UiBundle& bundle, std::string_view page_key);

}  // namespace qw
