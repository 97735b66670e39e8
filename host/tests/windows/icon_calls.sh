# shellcheck shell=bash
# Sourced by the WebView2 double's tests. icon_calls ERR_FILE: the console's calls to the notification area, in order
# ("add", "delete"), from Wine's trace+systray lines on its standard error (run it with WINEDEBUG including
# trace+systray). Other calls (modify, set version) are left out.
icon_calls() {
  grep -o 'Shell_NotifyIconW dwMessage = [02],' "$1" | sed 's/.*= 0,/add/; s/.*= 2,/delete/' | paste -sd' ' || true
}
