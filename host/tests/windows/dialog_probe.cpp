// Test-only: finds the console's missing-runtime task dialog, reads its window and texts back, checks them against
// the texts the console was built with, and dismisses it with its OK button.
//   qw-dialog-probe SECONDS
// Prints what it read; exit status 0 when the dialog said what it should and was dismissed.
#include <windows.h>
// after windows.h, which they build on
#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "shell/webview2/missing_runtime_dialog.h"
#include "window_text.h"

namespace {

using namespace qw::shell::webview2;

struct Child {
  HWND hwnd;
  std::wstring cls;
  std::wstring text;
};

std::string utf8(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) {
    if (c == L'\n')
      out += "\\n";
    else if (c == L'\r')
      out += "\\r";
    else if (c < 0x80)
      out += static_cast<char>(c);
    else
      out += '?';
  }
  return out;
}

// The dialog's content without its link markup: what a SysLink shows.
std::wstring without_markup(std::wstring text) {
  for (std::size_t open; (open = text.find(L'<')) != std::wstring::npos;) {
    const std::size_t close = text.find(L'>', open);
    if (close == std::wstring::npos) break;
    text.erase(open, close - open + 1);
  }
  return text;
}

HWND g_dialog = nullptr;

BOOL CALLBACK find_dialog(HWND hwnd, LPARAM) {
  if (IsWindowVisible(hwnd) && class_of(hwnd) == L"#32770" && text_of(hwnd) == kMissingRuntimeTitle) {
    g_dialog = hwnd;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK collect(HWND hwnd, LPARAM data) {
  reinterpret_cast<std::vector<Child>*>(data)->push_back(Child{hwnd, class_of(hwnd), text_of(hwnd)});
  return TRUE;
}

struct Others {
  DWORD process;
  HWND dialog;
  int count = 0;
};

BOOL CALLBACK count_other_windows(HWND hwnd, LPARAM data) {
  auto* others = reinterpret_cast<Others*>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(hwnd, &process);
  if (process == others->process && hwnd != others->dialog && IsWindowVisible(hwnd)) {
    std::printf("other window: class \"%s\" title \"%s\"\n", utf8(class_of(hwnd)).c_str(), utf8(text_of(hwnd)).c_str());
    ++others->count;
  }
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  for (int waited = 0; !g_dialog && waited < seconds * 10; ++waited) {
    EnumWindows(find_dialog, 0);
    if (!g_dialog) Sleep(100);
  }
  if (!g_dialog) {
    std::printf("no dialog titled \"%s\" within %d s\n", utf8(kMissingRuntimeTitle).c_str(), seconds);
    return 1;
  }
  Sleep(500);  // let the dialog finish laying out its controls
  std::printf("dialog: \"%s\"\n", utf8(text_of(g_dialog)).c_str());

  std::vector<Child> children;
  EnumChildWindows(g_dialog, collect, reinterpret_cast<LPARAM>(&children));
  bool instruction = false, content = false, link = false;
  HWND ok = nullptr;
  for (const Child& child : children) {
    std::printf("control: class \"%s\" text \"%s\"\n", utf8(child.cls).c_str(), utf8(child.text).c_str());
    if (child.text == kMissingRuntimeInstruction) instruction = true;
    if (child.text == kMissingRuntimeContent || child.text == without_markup(kMissingRuntimeContent)) content = true;
    if (child.cls == L"Button" && child.text == L"OK") ok = child.hwnd;
    // The link's target, from the SysLink's markup (its LM_GETITEM cannot cross processes).
    if (child.cls == L"SysLink") {
      const std::size_t href = child.text.find(L"href=\"");
      if (href != std::wstring::npos) {
        const std::size_t begin = href + 6, close = child.text.find(L'"', begin);
        const std::wstring url = child.text.substr(begin, close - begin);
        std::printf("link: \"%s\"\n", utf8(url).c_str());
        link = url == kMissingRuntimeDownloadUrl;
      }
    }
  }

  Others others{0, g_dialog};
  GetWindowThreadProcessId(g_dialog, &others.process);
  EnumWindows(count_other_windows, reinterpret_cast<LPARAM>(&others));

  std::printf("instruction %s, content %s, link %s, OK button %s, other windows %d\n", instruction ? "yes" : "NO",
              content ? "yes" : "NO", link ? "yes" : "NO", ok ? "yes" : "NO", others.count);
  if (ok) {
    SendMessageW(ok, BM_CLICK, 0, 0);
  } else {
    PostMessageW(g_dialog, WM_COMMAND, IDOK, 0);
  }
  return instruction && content && link && ok && others.count == 0 ? 0 : 1;
}
