/*
 * Validates the manifest as written and builds its typed form. parse_manifest checks the fields in
 * a fixed order and returns the first failure's message. It hands versions to SemVer::parse,
 * policy text to ContentSecurityPolicy::parse and the development address to Url::parse.
 * parse_permissions compiles every window pattern and permission of each capability.
 * permissions_for later matches a window label against those compiled patterns. The split and
 * label-character helpers are shared by the identifier, window and permission checks.
 */
#include "core/manifest.h"

#include <algorithm>

namespace qw {
namespace {

// "a.b..c" → {"a", "b", "", "c"}; an empty text gives one empty part.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

bool is_label_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Window labels as the shell accepts them: letters, digits, "-", "/", ":" and "_".
bool valid_window_label(std::string_view label) {
  // An empty label fails before any character is examined. "main" and "docs/help:1" pass, and
  // "main window" fails on the space.
  return !label.empty() && std::all_of(label.begin(), label.end(),
                                       [](char c) { return is_label_char(c) || c == '/' || c == ':' || c == '_'; });
}

Status validate_window(const WindowConfig& w) {
  if (!valid_window_label(w.label)) return fail("window label \"" + w.label + "\" is not valid");
  // The start page is a path on the application origin, never an address elsewhere.
  if (w.url.find("://") != std::string::npos || w.url.substr(0, 2) == "//")
    return fail("window \"" + w.label + "\": url \"" + w.url + "\" is not a path on the application origin");
  // The negated comparison fails every value that is not above zero, such as a width of 0 or -1.
  if (!(w.width > 0) || !(w.height > 0)) return fail("window \"" + w.label + "\": size must be positive");
  return {};
}

}  // namespace

Status validate_identifier(std::string_view identifier) {
  auto failed = [&](std::string why) {
    return fail("identifier \"" + std::string(identifier) + "\" is not a reverse-domain identifier: " + why);
  };
  // Labels are checked one by one before their count. So "" (one empty label) reports an empty
  // label, "com" reports fewer than two labels, and "com.-x" fails on the leading "-".
  const std::vector<std::string_view> labels = split(identifier, '.');
  for (std::string_view label : labels) {
    if (label.empty()) return failed("empty label");
    if (!std::all_of(label.begin(), label.end(), is_label_char)) return failed("invalid character");
    if (label.front() == '-' || label.back() == '-') return failed("a label starts or ends with \"-\"");
  }
  if (labels.size() < 2) return failed("fewer than two labels");
  return {};
}

Result<PermissionId> PermissionId::parse(std::string_view text) {
  // Every part, prefix included, must be non-empty lower-case letters, digits or "-". So
  // "Core:path" and "core::path" fail as not an identifier, while "core" passes the loop and fails
  // the count below.
  const std::vector<std::string_view> parts = split(text, ':');
  for (std::string_view part : parts)
    if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) {
          return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        }))
      return fail("permission \"" + std::string(text) + "\" is not an identifier");
  if (parts.size() < 2) return fail("permission \"" + std::string(text) + "\" names no plug-in");
  return PermissionId{std::string(text)};
}

std::vector<std::string> PermissionData::permissions_for(std::string_view label) const {
  std::vector<std::string> out;
  for (const Capability& capability : capabilities) {
    // A capability applies when any one of its patterns matches. One with no patterns never
    // applies, because none_of over an empty list is true.
    if (std::none_of(capability.windows.begin(), capability.windows.end(),
                     [&](const GlobPattern& p) { return p.matches(label); }))
      continue;
    // Permissions are appended as text with no de-duplication, so one granted by two matching
    // capabilities appears twice.
    for (const PermissionId& permission : capability.permissions) out.push_back(permission.text);
  }
  return out;
}

Result<ApplicationManifest> parse_manifest(const ManifestSource& source) {
  ApplicationManifest m;
  m.product_name = source.product_name;
  // The first failing field ends parsing. A later field's error therefore shows only once every
  // earlier field is valid.
  if (m.product_name.empty()) return fail("the product name is empty");

  auto version = SemVer::parse(source.version);
  if (!version) return fail("version: " + version.error().message);
  m.version = std::move(version).value();

  if (Status s = validate_identifier(source.identifier); !s) return fail(s.error().message);
  m.identifier = source.identifier;

  for (const WindowConfig& w : source.windows) {
    if (Status s = validate_window(w); !s) return fail(s.error().message);
    // Each window is compared with those already accepted. So the second window labelled "main" is
    // rejected even though it passed validate_window.
    for (const WindowConfig& seen : m.windows)
      if (seen.label == w.label) return fail("window label \"" + w.label + "\" is used twice");
    m.windows.push_back(w);
  }

  // Without policy text, m.csp stays empty. With text, a policy that does not parse fails the
  // whole manifest.
  if (source.csp) {
    auto policy = ContentSecurityPolicy::parse(*source.csp);
    if (!policy) return fail(policy.error().message);
    m.csp = std::move(policy).value();
  }

  auto dev_url = Url::parse(source.dev_url);
  if (!dev_url) return fail("development address: " + dev_url.error().message);
  m.dev_url = std::move(dev_url).value();

  if (source.frontend_dist.empty()) return fail("the front-end folder is empty");
  m.frontend_dist = source.frontend_dist;
  // The icon paths are copied without any check.
  m.bundle_icons = source.bundle_icons;
  return m;
}

Result<PackageInfo> parse_package(const PackageSource& source) {
  auto version = SemVer::parse(source.version);
  if (!version) return fail("package version: " + version.error().message);
  // Only the version is checked; the other package fields are copied as written.
  return PackageInfo{source.name, std::move(version).value(), source.authors, source.description, source.package_name};
}

Result<PermissionData> parse_permissions(const std::vector<CapabilitySource>& source) {
  PermissionData data;
  for (const CapabilitySource& c : source) {
    // Errors carry the capability identifier as a prefix. The first bad pattern or permission
    // aborts the whole list, so no partial PermissionData is returned.
    Capability capability{c.identifier, {}, {}};
    for (const std::string& pattern : c.windows) {
      auto compiled = GlobPattern::compile(pattern);
      if (!compiled) return fail("capability \"" + c.identifier + "\": " + compiled.error().message);
      capability.windows.push_back(std::move(compiled).value());
    }
    for (const std::string& permission : c.permissions) {
      auto id = PermissionId::parse(permission);
      if (!id) return fail("capability \"" + c.identifier + "\": " + id.error().message);
      capability.permissions.push_back(std::move(id).value());
    }
    data.capabilities.push_back(std::move(capability));
  }
  return data;
}

}  // namespace qw
