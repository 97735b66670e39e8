#!/usr/bin/env bash
# Installation and the Debian package, from the same install rules.
#   packaging_test.sh install <build-dir>   cmake --install with a prefix and DESTDIR: the files, their validity
#   packaging_test.sh deb <build-dir>       CPack's .deb: fields, declared dependencies, contents; the packaged
#                                           package resolves for apt (simulated); the packaged program starts
#                                           (status 101 and a message without a display, a window under Xvfb that
#                                           closes with 0)
# shellcheck source=window/lib.sh
source "$(dirname "$0")/window/lib.sh"
MODE=$1 BUILD=$2
APP_ID=com.quellwatch.desktop

expect_files() {  # expect_files ROOT: the installed tree under ROOT (a prefix)
  local root=$1 f
  for f in bin/quellwatch-desktop share/applications/$APP_ID.desktop share/metainfo/$APP_ID.metainfo.xml \
           share/icons/hicolor/32x32/apps/$APP_ID.png share/icons/hicolor/128x128/apps/$APP_ID.png \
           share/icons/hicolor/256x256/apps/$APP_ID.png share/icons/hicolor/scalable/apps/$APP_ID.svg; do
    [ -f "$root/$f" ] || fail "missing $root/$f"
  done
  [ -x "$root/bin/quellwatch-desktop" ] || fail "not executable: $root/bin/quellwatch-desktop"
  for size in 32 128 256; do
    [ "$(identify -format '%wx%h' "$root/share/icons/hicolor/${size}x${size}/apps/$APP_ID.png")" = "${size}x${size}" ] ||
      fail "icon ${size}x${size} has the wrong size"
  done
  grep -qx "Name=Quellwatch Desktop" "$root/share/applications/$APP_ID.desktop" || fail "desktop entry: Name"
  grep -qx "Icon=$APP_ID" "$root/share/applications/$APP_ID.desktop" || fail "desktop entry: Icon"
  grep -qx "Categories=System;Monitor;Security;" "$root/share/applications/$APP_ID.desktop" || fail "desktop entry: Categories"
  grep -qx "StartupWMClass=$APP_ID" "$root/share/applications/$APP_ID.desktop" || fail "desktop entry: StartupWMClass"
  grep -q '<release version="0.1.0"' "$root/share/metainfo/$APP_ID.metainfo.xml" || fail "metainfo: release 0.1.0"
  desktop-file-validate "$root/share/applications/$APP_ID.desktop" || fail "desktop-file-validate"
  appstreamcli validate --no-net "$root/share/metainfo/$APP_ID.metainfo.xml" >/dev/null || fail "appstreamcli validate"
  # Only the console: no tool, test program or other part of the tree.
  local count
  count=$(find "$root" -type f | wc -l)
  [ "$count" = 7 ] || fail "expected 7 files, found $count: $(find "$root" -type f)"
  pass "installed tree under $root: 7 files, icons at 32/128/256 and scalable, entry and metainfo valid"
}

case "$MODE" in
  install)
    cmake --install "$BUILD" --component desktop --prefix "$QW_TMP/prefix" >/dev/null
    expect_files "$QW_TMP/prefix"
    existed=0
    [ -e /opt/quellwatch ] && existed=1
    DESTDIR="$QW_TMP/destdir" cmake --install "$BUILD" --component desktop --prefix /opt/quellwatch >/dev/null
    [ "$existed" = 1 ] || [ ! -e /opt/quellwatch ] || fail "DESTDIR ignored: /opt/quellwatch was written"
    expect_files "$QW_TMP/destdir/opt/quellwatch"
    ;;
  deb)
    cpack --config "$BUILD/CPackConfig.cmake" -G DEB -B "$QW_TMP/pkg" >"$QW_TMP/cpack.log" 2>&1 ||
      fail "cpack: $(cat "$QW_TMP/cpack.log")"
    deb="$QW_TMP/pkg/quellwatch-desktop_0.1.0_amd64.deb"
    [ -f "$deb" ] || fail "no package file $(basename "$deb"): $(ls "$QW_TMP"/pkg/*.deb)"
    # The service's package: program, unit, user and settings directory, sample settings.
    sdeb="$QW_TMP/pkg/quellwatch-service_0.1.0_amd64.deb"
    [ -f "$sdeb" ] || fail "no package file $(basename "$sdeb")"
    dpkg-deb -c "$sdeb" >"$QW_TMP/service-files"
    for f in usr/bin/quellwatch-service usr/lib/systemd/system/quellwatch-service.service usr/lib/sysusers.d/quellwatch.conf \
             usr/lib/tmpfiles.d/quellwatch.conf usr/share/quellwatch/service.json.sample; do
      grep -q "\./$f\$" "$QW_TMP/service-files" || fail "$(basename "$sdeb") lacks $f"
    done
    dpkg-deb -I "$sdeb" postinst >/dev/null || fail "$(basename "$sdeb") has no postinst"
    pass "$(basename "$sdeb"): program, unit, sysusers, tmpfiles, sample settings, postinst"
    [ "$(dpkg-deb -f "$deb" Package)" = quellwatch-desktop ] || fail "Package field"
    [ "$(dpkg-deb -f "$deb" Version)" = 0.1.0 ] || fail "Version field"
    depends=$(dpkg-deb -f "$deb" Depends)
    for lib in libwebkit2gtk-4.1-0 libgtk-3-0 libbrotli1 libx11-6 libc6 libstdc++6 bubblewrap xdg-dbus-proxy; do
      grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
    done
    pass "$(basename "$deb"): Depends: $depends"
    # apt would install it: its dependencies resolve against this machine's package lists (simulated, changes nothing).
    apt-get -s -o Debug::NoLocking=1 install "$deb" >"$QW_TMP/apt.log" 2>&1 || fail "apt-get -s install: $(cat "$QW_TMP/apt.log")"
    grep -q '^Inst quellwatch-desktop ' "$QW_TMP/apt.log" || fail "apt-get -s install: $(cat "$QW_TMP/apt.log")"
    pass "apt-get -s install ./$(basename "$deb"): resolves"
    dpkg-deb -x "$deb" "$QW_TMP/root"
    expect_files "$QW_TMP/root/usr"

    # The packaged program starts: without a display it says so and ends with 101 ...
    status=0
    env -i HOME="$QW_TMP" XDG_RUNTIME_DIR="$QW_TMP" PATH=/usr/bin:/bin "$QW_TMP/root/usr/bin/quellwatch-desktop" \
      2>"$QW_TMP/nodisplay.err" || status=$?
    { [ "$status" = 101 ] && grep -q 'no display' "$QW_TMP/nodisplay.err"; } || fail "without a display: $status $(cat "$QW_TMP/nodisplay.err")"
    pass "packaged program without a display: status 101, $(cat "$QW_TMP/nodisplay.err")"
    # ... and with one it opens its window, which closes with 0.
    start_display
    start_window_manager
    start_console packaged "$QW_TMP/root/usr/bin/quellwatch-desktop"
    wid=$(find_window "$QW_CONSOLE_PID" 20) || fail "the packaged program opened no window"
    close_window "$wid"
    wait_exit "$QW_CONSOLE_PID" 10
    [ "$QW_STATUS" = 0 ] || fail "packaged program: status $QW_STATUS"
    pass "packaged program: window opened, status 0 after closing it"
    ;;
  *) fail "unknown mode $MODE" ;;
esac
