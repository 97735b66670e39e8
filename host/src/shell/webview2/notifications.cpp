#include "shell/webview2/notifications.h"

// after windows.h, which it builds on
#include <shellapi.h>

#include <atomic>
#include <string>
#include <string_view>

#include "shell/origin_rules.h"
#include "shell/webview2/app_origin.h"
#include "shell/webview2/com_handler.h"
#include "shell/webview2/utf16_cut.h"
#include "shell/webview2/wide_text.h"

namespace qw::shell::webview2 {
namespace {

constexpr UINT kIconId = 1;
constexpr wchar_t kTip[] = L"Quellwatch Desktop";

// `text` cut to fit a fixed field of `N` characters with its terminator, never inside a character.
template <std::size_t N>
void copy_into(wchar_t (&field)[N], std::wstring_view text) {
  const std::size_t n = utf16_fitting_length(text, N - 1);
  text.copy(field, n);
  field[n] = L'\0';
}

std::wstring take_wide(LPWSTR text) {
  std::wstring out = text ? text : L"";
  CoTaskMemFree(text);
  return out;
}

NOTIFYICONDATAW icon_data(HWND owner) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = owner;
  data.uID = kIconId;
  return data;
}

// The window whose icon is in the notification area, for a crash to take it away: a process that ends without
// NIM_DELETE leaves its icon there until the user's pointer passes over it.
std::atomic<HWND> g_icon_owner{nullptr};
LPTOP_LEVEL_EXCEPTION_FILTER g_next_filter = nullptr;

LONG WINAPI remove_icon_on_crash(EXCEPTION_POINTERS* exception) {
  if (HWND owner = g_icon_owner.exchange(nullptr)) {
    NOTIFYICONDATAW data = icon_data(owner);
    Shell_NotifyIconW(NIM_DELETE, &data);
  }
  return g_next_filter ? g_next_filter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

UINT Notifications::taskbar_created_message() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
  return message;
}

void Notifications::close() {
  finish(false);
  if (icon_added_) {
    icon_added_ = false;
    g_icon_owner = nullptr;
    NOTIFYICONDATAW data = icon_data(owner_);
    Shell_NotifyIconW(NIM_DELETE, &data);
  }
}

void Notifications::handle(ICoreWebView2* view, HWND owner, HICON icon) {
  owner_ = owner;
  icon_ = icon;
  // Explorer's broadcast reaches the window even when the console runs elevated.
  ChangeWindowMessageFilterEx(owner, taskbar_created_message(), MSGFLT_ALLOW, nullptr);
  static bool filter_set = false;
  if (!filter_set) {
    filter_set = true;
    g_next_filter = SetUnhandledExceptionFilter(&remove_icon_on_crash);
  }
  ICoreWebView2_24* view24 = nullptr;
  if (FAILED(view->QueryInterface(IID_ICoreWebView2_24, reinterpret_cast<void**>(&view24))) || !view24) return;
  auto* received =
      make_handler<ICoreWebView2NotificationReceivedEventHandler, IID_ICoreWebView2NotificationReceivedEventHandler,
                   ICoreWebView2*, ICoreWebView2NotificationReceivedEventArgs*>(
          [this](ICoreWebView2*, ICoreWebView2NotificationReceivedEventArgs* args) { return on_received(args); });
  EventRegistrationToken token{};
  view24->add_NotificationReceived(received, &token);
  received->Release();
  view24->Release();
}

bool Notifications::add_icon() {
  NOTIFYICONDATAW data = icon_data(owner_);
  // Version 4 shows the tooltip only when asked to (NIF_SHOWTIP).
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = kNotifyIconMessage;
  data.hIcon = icon_;
  copy_into(data.szTip, kTip);
  if (!Shell_NotifyIconW(NIM_ADD, &data)) return false;
  icon_added_ = true;
  g_icon_owner = owner_;
  data.uVersion = NOTIFYICON_VERSION_4;
  Shell_NotifyIconW(NIM_SETVERSION, &data);
  return true;
}

void Notifications::on_taskbar_created() {
  if (!icon_added_) return;
  // The balloon went with the old notification area.
  finish(false);
  icon_added_ = false;
  if (add_icon()) return;
  // Broadcast while the icon is still there (not a new Explorer): it stays as it is.
  icon_added_ = true;
}

bool Notifications::show_balloon(const wchar_t* title, const wchar_t* body) {
  if (!icon_added_ && !add_icon()) return false;
  NOTIFYICONDATAW data = icon_data(owner_);
  data.uFlags = NIF_INFO | NIF_SHOWTIP;
  copy_into(data.szInfoTitle, title);
  // An empty text would remove the balloon instead of showing it.
  copy_into(data.szInfo, *body ? std::wstring_view(body) : std::wstring_view(L" "));
  data.dwInfoFlags = NIIF_NONE;
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

HRESULT Notifications::on_received(ICoreWebView2NotificationReceivedEventArgs* args) {
  LPWSTR origin = nullptr;
  if (FAILED(args->get_SenderOrigin(&origin)) || !is_on_origin(take_string(origin), kAppOrigin)) {
    // Not the console's: handled, so that the runtime does not show it either.
    return args->put_Handled(TRUE);
  }
  ICoreWebView2Notification* notification = nullptr;
  if (FAILED(args->get_Notification(&notification)) || !notification) return S_OK;
  LPWSTR title = nullptr, body = nullptr;
  const std::wstring title_text = SUCCEEDED(notification->get_Title(&title)) ? take_wide(title) : std::wstring();
  const std::wstring body_text = SUCCEEDED(notification->get_Body(&body)) ? take_wide(body) : std::wstring();
  // A balloon shows one notification: a newer one replaces it, and the older is closed for the page.
  finish(false);
  if (!show_balloon(title_text.c_str(), body_text.c_str())) {
    notification->Release();
    return S_OK;  // the runtime's own notification UI shows it
  }
  args->put_Handled(TRUE);
  shown_ = notification;
  shown_->ReportShown();
  // The page closed it (notification.close()): the balloon goes too.
  auto* close =
      make_handler<ICoreWebView2NotificationCloseRequestedEventHandler,
                   IID_ICoreWebView2NotificationCloseRequestedEventHandler, ICoreWebView2Notification*, IUnknown*>(
          [this](ICoreWebView2Notification* sender, IUnknown*) {
            if (sender != shown_) return S_OK;
            NOTIFYICONDATAW data = icon_data(owner_);
            data.uFlags = NIF_INFO;
            Shell_NotifyIconW(NIM_MODIFY, &data);
            shown_->Release();
            shown_ = nullptr;
            return S_OK;
          });
  EventRegistrationToken token{};
  shown_->add_CloseRequested(close, &token);
  close->Release();
  return S_OK;
}

void Notifications::finish(bool clicked) {
  if (!shown_) return;
  ICoreWebView2Notification* notification = shown_;
  shown_ = nullptr;
  if (clicked)
    notification->ReportClicked();
  else
    notification->ReportClosed();
  notification->Release();
}

void Notifications::on_icon_message(LPARAM lparam) {
  switch (LOWORD(lparam)) {
    case NIN_BALLOONUSERCLICK:
    case WM_LBUTTONUP:
    case NIN_SELECT:
    case NIN_KEYSELECT: {
      // The user asked for the console: forward, restored if minimised. Windows lets the process the user just
      // clicked for take the foreground.
      if (IsIconic(owner_)) ShowWindow(owner_, SW_RESTORE);
      SetForegroundWindow(owner_);
      if (LOWORD(lparam) == NIN_BALLOONUSERCLICK) finish(true);
      break;
    }
    case NIN_BALLOONTIMEOUT:
      finish(false);
      break;
    default:
      break;
  }
}

}  // namespace qw::shell::webview2
