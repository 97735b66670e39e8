// ApplicationManifest: the build-time settings. `ManifestSource` holds them as written; parsing turns
// them into the typed `ApplicationManifest`, `PackageInfo` and `PermissionData` when the context is built. A value
// that does not parse makes the build of the context fail.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/csp.h"
#include "core/glob_pattern.h"
#include "core/semver.h"
#include "core/url.h"
#include "core/window_config.h"
#include "qw/result.h"

namespace qw {

// ---- as written

struct PackageSource {
  std::string name;
  std::string version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// Grants a set of permissions to the windows whose label matches one of `windows`.
struct CapabilitySource {
  std::string identifier;
  std::vector<std::string> windows;      // label patterns
  std::vector<std::string> permissions;  // "core:path:default", ...
};

struct ManifestSource {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::optional<std::string> csp;
  std::string dev_url;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  PackageSource package;
  std::vector<CapabilitySource> capabilities;
};

// The product's values, allocated afresh on each call (the context thread builds everything it hands over).
ManifestSource built_in_manifest_source();

// ---- parsed

struct ApplicationManifest {
  std::string product_name;
  SemVer version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::optional<ContentSecurityPolicy> csp;
  Url dev_url;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// "core:window:default": a plug-in prefix and a name, labels of lower-case letters, digits and "-".
struct PermissionId {
  std::string text;
  static Result<PermissionId> parse(std::string_view text);
};

struct Capability {
  std::string identifier;
  std::vector<GlobPattern> windows;
  std::vector<PermissionId> permissions;
};

struct PermissionData {
  std::vector<Capability> capabilities;
  // Every permission granted to the window labelled `label`, in the order given.
  std::vector<std::string> permissions_for(std::string_view label) const;
};

Result<ApplicationManifest> parse_manifest(const ManifestSource& source);
Result<PackageInfo> parse_package(const PackageSource& source);
Result<PermissionData> parse_permissions(const std::vector<CapabilitySource>& source);

// "com.quellwatch.desktop": two or more dot-separated labels of ASCII letters, digits and "-".
Status validate_identifier(std::string_view identifier);

}  // namespace qw
