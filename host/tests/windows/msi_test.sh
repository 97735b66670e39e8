#!/usr/bin/env bash
# The installer's tables, read with msiinfo: the console and WebView2Loader.dll under Program Files (64-bit), a Start
# menu shortcut to the console carrying the console's AppUserModelID (the manifest's identifier, which the console
# sets at start), the product published and registered (the uninstall entry), the product's names, each file's version;
# msiextract gives back exactly the built files.
#   msi_test.sh MSI CONSOLE_EXE LOADER_DLL
# shellcheck source=../error_trap.sh
source "$(dirname "$0")/../error_trap.sh"
msi=$1 exe=$2 dll=$3
failed=0
fail() { echo "FAIL: $*"; failed=1; }
table() { msiinfo export "$msi" "$1" | tr -d '\r' | tail -n +4; }   # rows only, tab-separated
row() { table "$1" | grep -qxF "$2" || fail "$1 has no row: $(tr '\t' '|' <<<"$2")"; }
tab=$'\t'

row Directory "INSTALLDIR${tab}ProgramFiles64Folder${tab}Quellwatch Desktop"
row Directory "ProgramFiles64Folder${tab}TARGETDIR${tab}."
row Directory "ProgramMenuFolder${tab}TARGETDIR${tab}."
[ "$(table File | wc -l)" = 2 ] || fail "File table: $(table File | cut -f3 | tr '\n' ' ')"
# Each with its own version, so that an upgrade replaces it.
pe_version() {
  /usr/bin/python3 -c 'import pefile, sys
i = pefile.PE(sys.argv[1]).VS_FIXEDFILEINFO[0]
print("%d.%d.%d.%d" % (i.FileVersionMS >> 16, i.FileVersionMS & 65535, i.FileVersionLS >> 16, i.FileVersionLS & 65535))' "$1"
}
[ "$(pe_version "$exe")" = 0.1.0.0 ] || fail "the console's own version is $(pe_version "$exe")"
row File "ConsoleExe${tab}Console${tab}quellwatch-desktop.exe${tab}$(stat -c %s "$exe")${tab}0.1.0.0${tab}${tab}512${tab}1"
row File "LoaderDll${tab}Loader${tab}WebView2Loader.dll${tab}$(stat -c %s "$dll")${tab}$(pe_version "$dll")${tab}${tab}512${tab}2"
table Component | awk -F'\t' '$1 == "Console" || $1 == "Loader" {print $3, $4}' | grep -qvx 'INSTALLDIR 256' &&
  fail "a file component is not a 64-bit one in INSTALLDIR"
table Shortcut | awk -F'\t' '$2 == "ProgramMenuFolder" && $3 == "Quellwatch Desktop" && $5 == "[INSTALLDIR]quellwatch-desktop.exe"' |
  grep -q . || fail "no Start menu shortcut to the console"
row MsiShortcutProperty "ConsoleAppUserModelId${tab}ConsoleShortcut${tab}System.AppUserModel.ID${tab}com.quellwatch.desktop${tab}"
for p in "ProductName${tab}Quellwatch Desktop" "ProductVersion${tab}0.1.0" "Manufacturer${tab}quellwatch" \
  "ALLUSERS${tab}1" "ARPPRODUCTICON${tab}QuellwatchIcon"; do
  row Property "$p"
done
for action in InstallFiles CreateShortcuts RegisterProduct PublishProduct RemoveFiles; do
  table InstallExecuteSequence | cut -f1 | grep -qx "$action" || fail "InstallExecuteSequence lacks $action"
done
msiinfo suminfo "$msi" | grep -qx 'Template: x64;1033' || fail "summary template: $(msiinfo suminfo "$msi" | grep Template)"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$out" && msiextract "$msi" >/dev/null)
cmp -s "$out/Quellwatch Desktop/quellwatch-desktop.exe" "$exe" || fail "the installed console differs"
cmp -s "$out/Quellwatch Desktop/WebView2Loader.dll" "$dll" || fail "the installed loader differs"
[ $failed = 0 ] && echo "PASS: $(basename "$msi") ($(stat -c %s "$msi") bytes)"
exit $failed
