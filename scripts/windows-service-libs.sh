#!/usr/bin/env bash
# Cross-builds the C libraries of the Windows service with mingw-w64 from Debian 12's own source packages (with
# Debian's patches applied), each pinned and checked against the SHA-256 digests recorded here; nothing of them is
# committed. Static libraries and headers go to <deps>/service-libs/prefix; pkg-config files beside them.
#   scripts/windows-service-libs.sh [deps-dir]      (default build-windows-service/_deps)
# Safe to rerun: a prefix built for exactly these versions is kept. Only what the service uses is configured in:
# libcurl speaks HTTP(S) and SMTP(S) through Schannel (Windows' own TLS), libmicrohttpd is plain HTTP (no GnuTLS),
# SQLite is the amalgamation with FTS5. A point release of Debian removes the superseded package from the archive:
# the fetch then fails with a 404 and the pins below must move to the new revision (and its digests).
set -euo pipefail
cd "$(dirname "$0")/.."
DEPS=${1:-build-windows-service/_deps}
mkdir -p "$DEPS"
DEPS=$(cd "$DEPS" && pwd)
ARCHIVE=https://deb.debian.org/debian/pool/main
HOST=x86_64-w64-mingw32
CC=$HOST-gcc-posix
# configure takes the rest of the toolchain from these (else it falls back to the build machine's ar and ranlib)
export AR=$HOST-ar RANLIB=$HOST-ranlib STRIP=$HOST-strip

# name, Debian version, pool folder, then "sha256 file" per file of the source package (read by name below)
# shellcheck disable=SC2034
SQLITE=(sqlite3 3.40.1-2+deb12u2 s/sqlite3
  "ee3459ae9d00939741c7708fc1b8ce1bde12d8c3fb1dfa005bbbc8651d884e23 sqlite3_3.40.1-2+deb12u2.dsc"
  "aaa776260ab4dc976db34aa7891819484c8676b5b2783123ebc6301e2ca5d655 sqlite3_3.40.1.orig.tar.xz"
  "a5e95a18d1b59729278860559ded78751b9163ffb5bb906c5cd24c015f71d5fd sqlite3_3.40.1.orig-www.tar.xz"
  "0843bc12e4364076477935ce313a6d0796fd899a989ff18ebb6545540e10e4ca sqlite3_3.40.1-2+deb12u2.debian.tar.xz")
# shellcheck disable=SC2034
MICROHTTPD=(libmicrohttpd 0.9.75-6 libm/libmicrohttpd
  "c0f8a9cd77c41285d2d48fc68bbee2e460a55042fcd5d3f6b9946c017d4b6846 libmicrohttpd_0.9.75-6.dsc"
  "796e7e217a4802679fcac667a4e98501c53185dcf50ca0583870e84192620131 libmicrohttpd_0.9.75.orig.tar.xz"
  "566c247bfbf67e20858705ae695f58db747d50ed8512f2bc46a28bef9086e5af libmicrohttpd_0.9.75-6.debian.tar.xz")
# shellcheck disable=SC2034
CURL=(curl 7.88.1-10+deb12u15 c/curl
  "2744f12e3aef161c0361743fa1b318296b122e566e47f381e4a63320fbcc23f4 curl_7.88.1-10+deb12u15.dsc"
  "cdb38b72e36bc5d33d5b8810f8018ece1baa29a8f215b4495e495ded82bbf3c7 curl_7.88.1.orig.tar.gz"
  "7a5a55d7123149a1b357f298cf895bd0a601e3a2807005ef6c95f3752803485f curl_7.88.1.orig.tar.gz.asc"
  "961b78bc48492c5693e4decb352ddd176f343260a8956f48b2887874048ef23b curl_7.88.1-10+deb12u15.debian.tar.xz")
# shellcheck disable=SC2034
MAXMINDDB=(libmaxminddb 1.7.1-1 libm/libmaxminddb
  "2b644c068739179907df3be7728d39f823aacc1f3d295788b8439a09fe222556 libmaxminddb_1.7.1-1.dsc"
  "fae04c5b681e7fcadb8443635a7ca01f6ebf921fbb2bd7babda0fdc6dac7c711 libmaxminddb_1.7.1.orig.tar.gz"
  "1f0d476717e84095da59f9b1f9b693fdecead8ea4b564dc4c85a9bf321c01247 libmaxminddb_1.7.1-1.debian.tar.xz")

root="$DEPS/service-libs"
prefix="$root/prefix"
command -v "$CC" >/dev/null || { echo "windows-service-libs: $CC not found (scripts/install-deps.sh test)" >&2; exit 1; }
command -v dpkg-source >/dev/null || { echo "windows-service-libs: dpkg-source not found (dpkg-dev)" >&2; exit 1; }
mkdir -p "$root/downloads" "$prefix/lib/pkgconfig" "$prefix/include"
jobs=$(($(nproc) < 2 ? $(nproc) : 2))

# fetch_and_unpack PACKAGE-ARRAY-NAME: downloads each file (kept when its digest matches), checks it, unpacks the
# source package with Debian's patches into src/<name>; prints nothing on success.
fetch_and_unpack() {
  local -n pkg=$1
  local name=${pkg[0]} version=${pkg[1]} pool=${pkg[2]} entry sum file got dsc=
  for entry in "${pkg[@]:3}"; do
    sum=${entry%% *}
    file=${entry#* }
    local path="$root/downloads/$file"
    if [ ! -f "$path" ] || [ "$(sha256sum "$path" | cut -d' ' -f1)" != "$sum" ]; then
      curl --fail --silent --show-error --location --proto '=https' --tlsv1.2 -o "$path.part" "$ARCHIVE/$pool/$file"
      mv "$path.part" "$path"
    fi
    got=$(sha256sum "$path" | cut -d' ' -f1)
    if [ "$got" != "$sum" ]; then
      rm -f "$path"
      echo "windows-service-libs: $file has SHA-256 $got, expected $sum" >&2
      exit 1
    fi
    case $file in *.dsc) dsc=$path ;; esac
  done
  # The digests above are the trust anchor: the .dsc's own signature is not checked against a keyring here.
  dpkg-source --no-check -x "$dsc" "$root/src/$name" >/dev/null
  echo "windows-service-libs: $name $version unpacked" >&2
}

build_sqlite() {
  fetch_and_unpack SQLITE
  local src="$root/src/sqlite3" out="$root/src/sqlite3-build"
  mkdir -p "$out"
  # The amalgamation is generated on the build machine (tclsh and the host compiler), then cross-compiled.
  (cd "$out" && "$src/configure" --disable-tcl >/dev/null && make -s sqlite3.c >/dev/null)
  "$CC" -O2 -c "$out/sqlite3.c" -o "$out/sqlite3.o" -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_FTS5 \
    -DSQLITE_OMIT_LOAD_EXTENSION
  "$AR" rcs "$prefix/lib/libsqlite3.a" "$out/sqlite3.o"
  cp "$out/sqlite3.h" "$prefix/include/"
  cat >"$prefix/lib/pkgconfig/sqlite3.pc" <<PC
prefix=$prefix
Name: SQLite
Description: SQL database engine (static, mingw-w64)
Version: 3.40.1
Libs: -L\${prefix}/lib -lsqlite3
Cflags: -I\${prefix}/include
PC
}

build_microhttpd() {
  fetch_and_unpack MICROHTTPD
  local src="$root/src/libmicrohttpd"
  (cd "$src" && ./configure --host=$HOST CC="$CC" --prefix="$prefix" --enable-static --disable-shared \
    --disable-https --disable-curl --disable-doc --disable-examples --disable-nls --disable-dauth \
    --disable-bauth --disable-postprocessor --disable-httpupgrade --disable-sendfile --without-gnutls \
    >/dev/null && make -s -j"$jobs" -C src/microhttpd >/dev/null && make -s -C src/microhttpd install >/dev/null &&
    make -s -C src/include install >/dev/null && cp libmicrohttpd.pc "$prefix/lib/pkgconfig/")
}

build_curl() {
  fetch_and_unpack CURL
  local src="$root/src/curl"
  (cd "$src" && ./configure --host=$HOST CC="$CC" --prefix="$prefix" --enable-static --disable-shared \
    --with-schannel --without-openssl --without-gnutls --without-libpsl --without-brotli --without-zstd \
    --without-zlib --without-libidn2 --without-nghttp2 --without-librtmp --without-libssh2 --disable-ldap \
    --disable-ldaps --disable-rtsp --disable-dict --disable-telnet --disable-tftp --disable-pop3 --disable-imap \
    --disable-gopher --disable-mqtt --disable-ftp --disable-file --disable-smb --disable-manual \
    --disable-ntlm --disable-cookies --disable-alt-svc --disable-hsts --without-ca-bundle --without-ca-path \
    >/dev/null && make -s -j"$jobs" -C lib >/dev/null && make -s -C lib install >/dev/null &&
    make -s -C include install >/dev/null && cp libcurl.pc "$prefix/lib/pkgconfig/")
}

build_maxminddb() {
  fetch_and_unpack MAXMINDDB
  local src="$root/src/libmaxminddb"
  # The release tarball carries no configure script; its CMake build needs no generated files.
  cmake -S "$src" -B "$src/build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$src/build" -j"$jobs" >/dev/null
  cmake --install "$src/build" >/dev/null
}

# build NAME-ARRAY-NAME FUNCTION: runs the build unless this version of it is in the prefix already.
build() {
  local -n pkg=$1
  local stamp="$prefix/.built-${pkg[0]}-${pkg[1]}"
  [ -f "$stamp" ] && return 0
  rm -rf "$root/src"
  mkdir -p "$root/src"
  "$2"
  rm -rf "$root/src"
  touch "$stamp"
}

start=$SECONDS
build SQLITE build_sqlite
build MICROHTTPD build_microhttpd
build CURL build_curl
build MAXMINDDB build_maxminddb
for lib in libsqlite3.a libmicrohttpd.a libcurl.a libmaxminddb.a; do
  [ -f "$prefix/lib/$lib" ] || { echo "windows-service-libs: $lib was not built" >&2; exit 1; }
done
echo "windows-service-libs: ready in $prefix ($((SECONDS - start)) s)" >&2
