// Test-only: what a user would read off another process's window.
#pragma once

#include <windows.h>

#include <string>

inline std::wstring class_of(HWND hwnd) {
  wchar_t name[128] = {};
  GetClassNameW(hwnd, name, 128);
  return name;
}

// WM_GETTEXT, which crosses processes (GetWindowText does not read another process's controls). On a loaded machine
// the owner's thread can take longer than one wait to answer, and a wait that ran out must not read as an empty
// text: it is asked again, for up to 30 s, while the window exists.
inline std::wstring text_of(HWND hwnd) {
  for (int tries = 0; tries < 15 && IsWindow(hwnd); ++tries) {
    wchar_t text[1024] = {};
    DWORD_PTR got = 0;
    if (SendMessageTimeoutW(hwnd, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 2000, &got))
      return text;
  }
  return L"";
}
