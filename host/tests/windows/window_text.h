// Test-only: what a user would read off another process's window.
#pragma once

#include <windows.h>

#include <string>

inline std::wstring class_of(HWND hwnd) {
  wchar_t name[128] = {};
  GetClassNameW(hwnd, name, 128);
  return name;
}

// WM_GETTEXT, which crosses processes (GetWindowText does not read another process's controls).
inline std::wstring text_of(HWND hwnd) {
  wchar_t text[1024] = {};
  DWORD_PTR got = 0;
  SendMessageTimeoutW(hwnd, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, &got);
  return text;
}
