/*
 * Parses policy text into named directives and writes them back as one header line. For a page, it
 * copies the policy and merges in the bundle's script and style hashes: the global ones first,
 * then those of that page.
 */
#include "core/csp.h"

#include <algorithm>

namespace qw {
namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Returns the runs of non-space characters. Empty or all-space text gives no words.
std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_ascii_space(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !is_ascii_space(text[i])) ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

bool valid_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// An empty `add` returns early, so no empty directive is ever created. A missing directive is
// appended at the end, and sources already present are skipped. For example, "script-src 'self'"
// plus two new hashes becomes "script-src 'self'" followed by both hashes in order.
void add_sources(std::vector<CspDirective>& directives, std::string_view name, const std::vector<std::string>& add) {
  if (add.empty()) return;
  auto it = std::find_if(directives.begin(), directives.end(), [&](const CspDirective& d) { return d.name == name; });
  if (it == directives.end()) {
    directives.push_back(CspDirective{std::string(name), {}});
    it = std::prev(directives.end());
  }
  for (const std::string& source : add)
    if (std::find(it->sources.begin(), it->sources.end(), source) == it->sources.end()) it->sources.push_back(source);
}

}  // namespace

Result<ContentSecurityPolicy> ContentSecurityPolicy::parse(std::string_view text) {
  ContentSecurityPolicy policy;
  std::size_t start = 0;
  // The `<=` lets the text after the last ';' be read. Setting start to end + 1 stops the loop
  // once the end of the text is reached. "a b; ;c" gives the segments "a b", " " and "c", and the
  // blank one is skipped.
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    std::vector<std::string> words = split_words(text.substr(start, end - start));
    start = end + 1;
    if (words.empty()) continue;
    if (!valid_name(words.front()))
      return fail("content security policy: \"" + words.front() + "\" is not a directive name");
    // Only the name is lowercased and sources keep their case. This lets "Script-Src" and
    // "script-src" count as the same directive in the duplicate check below.
    CspDirective directive{lower(words.front()), {words.begin() + 1, words.end()}};
    for (const CspDirective& seen : policy.directives)
      if (seen.name == directive.name)
        return fail("content security policy: directive \"" + directive.name + "\" is given twice");
    policy.directives.push_back(std::move(directive));
  }
  if (policy.directives.empty()) return fail("content security policy: no directive in \"" + std::string(text) + "\"");
  return policy;
}

// Whitespace is normalised: directives are joined by "; " and sources by a single space.
std::string ContentSecurityPolicy::to_string() const {
  std::string out;
  for (const CspDirective& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const std::string& s : d.sources) out += " " + s;
  }
  return out;
}

std::string csp_header_for_page(const ContentSecurityPolicy& policy, const UiBundle& bundle,
                                std::string_view page_key) {
  std::vector<std::string> scripts;
  std::vector<std::string> styles;
  auto take = [&](const CspHash& hash) {
    (hash.kind == CspHash::Kind::Script ? scripts : styles).emplace_back(hash.source);
  };
  for (const CspHash& hash : bundle.global_hashes) take(hash);
  for (const PageCspHashes& page : bundle.page_hashes)
    if (page.page_key == page_key)
      for (const CspHash& hash : page.hashes) take(hash);

  // Works on a copy, so the provider's stored policy never gains one page's hashes when another
  // page is served.
  ContentSecurityPolicy header = policy;
  add_sources(header.directives, "script-src", scripts);
  add_sources(header.directives, "style-src", styles);
  return header.to_string();
}

}  // namespace qw
