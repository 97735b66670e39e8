// Test-only: finds the save dialog the console shows for a download and prints what a user would see in it: its
// title, the window that owns it, and the file name it proposes.
//   qw-save-dialog-probe SECONDS
// Exit status 0 once the dialog was found and read; the test decides whether it said the right things.
#include <windows.h>

#include <cstdio>
#include <string>

#include "shell/webview2/wide_text.h"
#include "window_text.h"

namespace {

using qw::shell::webview2::narrow;

HWND g_dialog = nullptr;

// A visible dialog owned by the console's window.
BOOL CALLBACK find_dialog(HWND hwnd, LPARAM) {
  HWND owner = GetWindow(hwnd, GW_OWNER);
  if (IsWindowVisible(hwnd) && class_of(hwnd) == L"#32770" && owner && text_of(owner) == L"Quellwatch Desktop") {
    g_dialog = hwnd;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK print_control(HWND hwnd, LPARAM) {
  std::printf("control %d class \"%s\" text \"%s\"\n", GetDlgCtrlID(hwnd), narrow(class_of(hwnd).c_str()).c_str(),
              narrow(text_of(hwnd).c_str()).c_str());
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  for (int waited = 0; !g_dialog && waited < seconds * 10; ++waited) {
    EnumWindows(find_dialog, 0);
    if (!g_dialog) Sleep(100);
  }
  if (!g_dialog) {
    std::printf("no dialog owned by \"Quellwatch Desktop\" within %d s\n", seconds);
    return 1;
  }
  // Let the dialog fill in its title and controls: on a loaded machine it shows itself before it has.
  for (int waited = 0; text_of(g_dialog).empty() && waited < seconds * 10; ++waited) Sleep(100);
  Sleep(500);
  std::printf("title: %s\n", narrow(text_of(g_dialog).c_str()).c_str());
  std::printf("owner: %s\n", narrow(text_of(GetWindow(g_dialog, GW_OWNER)).c_str()).c_str());
  EnumChildWindows(g_dialog, print_control, 0);
  return 0;
}
