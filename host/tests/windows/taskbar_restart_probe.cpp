// Test-only: what the console sees when Explorer ends and starts again. The old notification area is gone with all
// its icons, so the console's (its window's icon 1) is taken away first; then the new Explorer broadcasts
// TaskbarCreated to every top-level window, as it does when its taskbar is ready.
//   qw-taskbar-restart-probe
// Exit status 0 once both were done; the test then watches the console add its icon again.
#include <windows.h>
// after windows.h, which it builds on
#include <shellapi.h>

#include <cstdio>

int main() {
  HWND console = FindWindowW(L"QuellwatchDesktopWindow", L"Quellwatch Desktop");
  if (!console) {
    std::printf("no console window\n");
    return 1;
  }
  NOTIFYICONDATAW icon{};
  icon.cbSize = sizeof icon;
  icon.hWnd = console;
  icon.uID = 1;
  std::printf("icon removed: %d\n", Shell_NotifyIconW(NIM_DELETE, &icon) ? 1 : 0);
  const BOOL sent = SendNotifyMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  std::printf("TaskbarCreated broadcast: %d\n", sent ? 1 : 0);
  return sent ? 0 : 1;
}
