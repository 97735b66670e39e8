#!/usr/bin/env bash
# Installs what building and running (`run`) or also testing (`test`, the default) need on a fresh Debian 12
# machine, then the interface's npm packages.
# Safe to rerun: apt-get skips what is there, npm ci is only run when the lock file changed.
set -euo pipefail
cd "$(dirname "$0")/.."

# What building and `make run` need (the build tree also configures its test libraries: small headers).
RUN_PACKAGES=(
  build-essential cmake pkg-config ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev brotli bubblewrap xdg-dbus-proxy
  libmicrohttpd-dev libcpp-httplib-dev libsqlite3-dev nlohmann-json3-dev libgtest-dev libbenchmark-dev nettle-dev
  libsystemd-dev libmaxminddb-dev libcurl4-openssl-dev
  nodejs npm openssl curl procps
  xvfb xauth xdotool jwm imagemagick fonts-noto-color-emoji
)
# Only `make test` and `make windows`: the checks, the browser, the Windows cross tools and Wine.
TEST_PACKAGES=(
  x11-utils wmctrl dbus-daemon chromium librsvg2-bin icoutils
  shellcheck clang-format
  desktop-file-utils appstream dpkg-dev file sqlite3 iproute2 systemd-journal-remote mmdb-bin faketime
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  wine64 msitools wixl python3-pefile googletest python3-aiosmtpd
  openssh-server openssh-client sudo osslsigncode tcl
)
case "${1:-test}" in
  run) APT_PACKAGES=("${RUN_PACKAGES[@]}") ;;
  test) APT_PACKAGES=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *) echo "usage: install-deps.sh [run|test]" >&2; exit 2 ;;
esac

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node may come from elsewhere than Debian (a newer build already on PATH): keep it.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/nodejs}"); missing=("${missing[@]/npm}")
fi
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | grep -v '^$' || true)

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "install-deps: apt-get install ${missing[*]}"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 update -q
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${missing[@]}"
fi

# The interface's bundler needs Node.js 20.19 or newer; Debian 12's own package is older.
if ! node -e 'const [a,b]=process.versions.node.split(".").map(Number); process.exit(a>20||(a===20&&b>=19)?0:1)'; then
  echo "install-deps: Node.js $(node --version) is too old; the interface build needs 20.19 or newer on PATH" >&2
  exit 1
fi

# The interface's packages, and eslint's (a package of its own, see scripts/lint/package.json).
for dir in ui scripts/lint; do
  stamp=$dir/node_modules/.lock-stamp
  if [ ! -f "$stamp" ] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
    (cd "$dir" && npm ci --no-audit --no-fund)
    cp "$dir/package-lock.json" "$stamp"
  fi
done
