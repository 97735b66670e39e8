#!/usr/bin/env bash
# The page's "Export CSV" in the real window: the host's save dialog proposes the page's file name in the user's
# Downloads folder; cancelling it writes nothing; saving writes the file where the dialog says, and the page, told so
# by the host, offers "Open folder", which has the desktop's file manager (a stand-in here) open that folder; with no
# file manager, the host tells the page so.
#   window_save_dialog.sh <quellwatch-desktop> <quellwatch-service> <screenshot-dir>
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
DESKTOP=$1 SERVICE=$2 SHOTS=$3
mkdir -p "$SHOTS"
# "Export CSV" under the anomaly log's filters in the 800x600 window.
EXPORT_X=116 EXPORT_Y=438

start_display
start_window_manager
start_service "$SERVICE" --seed-demo
curl -s --fail-with-body -o "$QW_TMP/post.out" -H 'Content-Type: application/json' -X POST http://127.0.0.1:5213/api/configuration \
  -d '{"email":"ops@example.com","phoneNumber":"+15551234567","telegramBotToken":"","telegramChatId":""}' ||
  fail "could not store contacts: $(cat "$QW_TMP/post.out")"
# The console's home: a Downloads folder named by the XDG user dirs, and a stand-in file manager as the default
# application for folders, which records what it is asked to open.
home="$QW_TMP/save/home"
downloads="$home/Fetched files"
mkdir -p "$downloads" "$home/.config" "$home/.local/share/applications"
# shellcheck disable=SC2016 # $HOME is for the user-dirs file to expand
echo 'XDG_DOWNLOAD_DIR="$HOME/Fetched files"' >"$home/.config/user-dirs.dirs"
# shellcheck disable=SC2016 # $1 is the file manager's own argument
printf '#!/bin/sh\necho "$1" >>"%s"\n' "$QW_TMP/opened" >"$QW_TMP/file-manager"
chmod +x "$QW_TMP/file-manager"
printf '[Desktop Entry]\nType=Application\nName=Files\nExec=%s %%u\nMimeType=inode/directory;\n' "$QW_TMP/file-manager" \
  >"$home/.local/share/applications/qw-test-files.desktop"
printf '[Default Applications]\ninode/directory=qw-test-files.desktop\n' >"$home/.config/mimeapps.list"

start_console save "$DESKTOP"
pid=$QW_CONSOLE_PID
wid=$(find_window "$pid" 30) || fail "no window: $(cat "$QW_TMP/save.err")"
until_true "$QW_PAGE_WAIT" window_has_look "$wid" "$QW_DASHBOARD_LOOK" "$SHOTS/save-dashboard.png" ||
  fail "no dashboard (see $SHOTS/save-dashboard.png)"
sleep 2
import -window "$wid" "$SHOTS/save-dashboard.png"

# save_dialog: the id of the console's "Save File" dialog once it shows.
save_dialog() { x_search --all --onlyvisible --pid "$pid" --name '^Save File$' | head -n1; }
dialog_shown() { [ -n "$(save_dialog)" ]; }
dialog_gone() { ! dialog_shown; }
open_dialog() {
  local try
  # A click while the table is still settling can go astray: up to three clicks, each given 20 s to show the dialog.
  for try in 1 2 3; do
    xdotool mousemove --window "$wid" "$EXPORT_X" "$EXPORT_Y" click 1
    until_true 20 dialog_shown && break
    [ "$try" -lt 3 ] || fail "no save dialog after three clicks (see $SHOTS/save-dashboard.png)"
  done
  dialog=$(save_dialog)
  xdotool windowactivate --sync "$dialog" >/dev/null 2>&1 || true
  sleep 1
}

open_dialog
import -window "$dialog" "$SHOTS/save-dialog.png"
xdotool key Escape
until_true 20 dialog_gone || fail "the dialog stayed after Escape"
sleep 2
[ -z "$(find "$home" -name '*.csv' -print -quit)" ] || fail "cancelling wrote a file: $(find "$home" -name '*.csv')"
pass "cancelled: no file written"

open_dialog
# The suggested name, accepted where the dialog starts.
xdotool key Return
saved_file() { find "$downloads" -name 'quellwatch-anomalies-*.csv' -size +0 -print -quit; }
saved() { test -n "$(saved_file)"; }
until_true "$QW_PAGE_WAIT" saved || fail "nothing saved in $downloads: $(find "$home" -name '*.csv')"
target=$(saved_file)
sleep 1
head -n1 "$target" | grep -qi 'timestamp' || fail "not the table's CSV: $(head -c 200 "$target")"
rows=$(($(wc -l <"$target") - 1))
[ "$rows" -gt 0 ] || fail "no rows in $target"
pass "saved in the Downloads folder the dialog started in: $target, header and $rows rows"

# "Open folder" stands after "Export CSV", which keeps the focus, once the host has said the file was written.
sleep 2
import -window "$wid" "$SHOTS/save-saved.png"
# Keys go to the focused window (xdotool's --window sends synthetic events, which GTK ignores).
xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
xdotool key Tab Return
until_true 20 test -s "$QW_TMP/opened" || fail "no folder opened (see $SHOTS/save-saved.png)"
# GIO hands a local folder over as a path or as its file: address.
case "$(cat "$QW_TMP/opened")" in
  "$downloads" | "file://${downloads// /%20}") ;;
  *) fail "opened $(cat "$QW_TMP/opened"), not $downloads" ;;
esac
pass "the page heard of the save and had the host open $downloads"

# No file manager any more: the host tells the page, which says where the file is (in the error note's red).
rm "$home/.config/mimeapps.list" "$home/.local/share/applications/qw-test-files.desktop"
: >"$QW_TMP/opened"
sleep 2
xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
xdotool key Return
red_note() {
  import -window "$wid" "$SHOTS/save-no-file-manager.png" &&
    [ "$(convert "$SHOTS/save-no-file-manager.png" -crop "800x100+0+$((EXPORT_Y - 10))" -fx 'r>0.75 && g<0.3 && b<0.3' \
      -format '%[fx:int(mean*w*h)]' info:)" -gt 100 ]
}
until_true 20 red_note || fail "no note in red after a failed open (see $SHOTS/save-no-file-manager.png)"
[ ! -s "$QW_TMP/opened" ] || fail "a file manager was still found: $(cat "$QW_TMP/opened")"
pass "no file manager: the page says so (see $SHOTS/save-no-file-manager.png)"

close_window "$wid"
wait_exit "$pid" 10
[ "$QW_STATUS" = 0 ] || fail "status $QW_STATUS after closing: $(cat "$QW_TMP/save.err")"
