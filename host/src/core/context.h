// ApplicationContext: the value built once at start, complete or not at all, and handed to the shell by
// value.
#pragma once

#include "core/assets.h"
#include "core/bundle.h"
#include "core/manifest.h"
#include "core/window_icon.h"
#include "qw/result.h"

namespace qw {

struct ApplicationContext {
  ApplicationManifest manifest;
  AssetProvider assets;
  WindowIcon default_window_icon;
  PackageInfo package_info;
  PermissionData permissions;
};

// Parses every value of `source` and wires in the asset provider over `bundle` and the icon. The first value that
// does not parse makes it fail, with a one-line description.
Result<ApplicationContext> build_context(const ManifestSource& source, const UiBundle& bundle, WindowIcon icon);

// The same over the embedded bundle and icon.
Result<ApplicationContext> build_context(const ManifestSource& source);

}  // namespace qw
