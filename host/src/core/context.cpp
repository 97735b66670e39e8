/*
 * Builds the ApplicationContext in a fixed order: the manifest, then the package, then the
 * permissions are parsed from one ManifestSource, then the icon is checked. The first failure
 * returns its message and nothing else. The asset provider is created last, carrying the
 * manifest's policy.
 */
#include "core/context.h"

namespace qw {

Result<ApplicationContext> build_context(const ManifestSource& source, const UiBundle& bundle, WindowIcon icon) {
  auto manifest = parse_manifest(source);
  if (!manifest) return fail(manifest.error().message);
  auto package = parse_package(source.package);
  if (!package) return fail(package.error().message);
  auto permissions = parse_permissions(source.capabilities);
  if (!permissions) return fail(permissions.error().message);
  // The icon must be non-empty and hold exactly four bytes per pixel. A 16x16 icon needs 1024
  // bytes.
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4)
    return fail("the default window icon is not " + std::to_string(icon.width) + "x" + std::to_string(icon.height) +
                " RGBA");

  AssetProvider assets(bundle, manifest->csp);
  return ApplicationContext{std::move(manifest).value(), std::move(assets), icon, std::move(package).value(),
                            std::move(permissions).value()};
}

Result<ApplicationContext> build_context(const ManifestSource& source) {
  return build_context(source, embedded_ui_bundle(), embedded_default_window_icon());
}

}  // namespace qw
