// Test-only: finds the save dialog the console shows for a download and prints what a user would see in it: its
// title, the window that owns it, and the file name it proposes.
//   qw-save-dialog-probe SECONDS
// Exit status 0 once the dialog was found and read; the test decides whether it said the right things.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::wstring class_of(HWND hwnd) {
  wchar_t name[128] = {};
  GetClassNameW(hwnd, name, 128);
  return name;
}

// WM_GETTEXT, which crosses processes (GetWindowText does not read another process's controls).
std::wstring text_of(HWND hwnd) {
  wchar_t text[1024] = {};
  DWORD_PTR got = 0;
  SendMessageTimeoutW(hwnd, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, &got);
  return text;
}

std::string utf8(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
  return out;
}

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
  std::printf("control %d class \"%s\" text \"%s\"\n", GetDlgCtrlID(hwnd), utf8(class_of(hwnd)).c_str(),
              utf8(text_of(hwnd)).c_str());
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
  Sleep(500);  // let the dialog fill in its controls
  std::printf("title: %s\n", utf8(text_of(g_dialog)).c_str());
  std::printf("owner: %s\n", utf8(text_of(GetWindow(g_dialog, GW_OWNER))).c_str());
  EnumChildWindows(g_dialog, print_control, 0);
  return 0;
}
