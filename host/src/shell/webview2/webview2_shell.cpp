// shell::build_platform_application for Windows: one Win32 window per manifest window, each hosting a WebView2
// controller whose requests on the application origin are answered by the AssetProvider (WebResourceRequested).
#include <windows.h>
// after windows.h, which they build on
#include <shlobj.h>
#include <shlwapi.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "WebView2.h"
#include "shell/host_bridge.h"
#include "shell/shell.h"
#include "shell/web_process_watch.h"
#include "shell/webview2/app_origin.h"
#include "shell/webview2/com_handler.h"
#include "shell/webview2/downloads.h"
#include "shell/webview2/loader.h"
#include "shell/webview2/missing_runtime_dialog.h"
#include "shell/webview2/notifications.h"
#include "shell/webview2/page_keys.h"
#include "shell/webview2/permission_policy.h"
#include "shell/webview2/unresponsive_renderer.h"
#include "shell/webview2/webview2_shell.h"
#include "shell/webview2/wide_text.h"
#include "shell/webview2/window_frame.h"

namespace qw::shell {
namespace webview2 {
namespace {

constexpr wchar_t kWindowClass[] = L"QuellwatchDesktopWindow";
constexpr int kExecutableIconId = 32512;

std::string hresult_text(HRESULT hr) {
  char text[32];
  std::snprintf(text, sizeof text, "HRESULT 0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

// The context's RGBA bytes as an icon with its alpha channel (a top-down 32-bit DIB in BGRA order).
HICON icon_from_rgba(const WindowIcon& icon) {
  if (icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = icon.width;
  header.bV5Height = -icon.height;
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!color) return nullptr;
  auto* out = static_cast<unsigned char*>(bits);
  for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
    out[i + 0] = icon.rgba[i + 2];
    out[i + 1] = icon.rgba[i + 1];
    out[i + 2] = icon.rgba[i + 0];
    out[i + 3] = icon.rgba[i + 3];
  }
  std::vector<unsigned char> zeros(static_cast<std::size_t>((icon.width + 15) / 16 * 2 * icon.height), 0);
  HBITMAP mask = CreateBitmap(icon.width, icon.height, 1, 1, zeros.data());
  ICONINFO info{TRUE, 0, 0, mask, color};
  HICON handle = CreateIconIndirect(&info);
  DeleteObject(mask);
  DeleteObject(color);
  return handle;
}

// Where the runtime keeps its profile: %LOCALAPPDATA%\<identifier> (the program's own folder may be read-only).
std::wstring user_data_folder(const std::string& identifier) {
  wchar_t base[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, base))) return {};
  return std::wstring(base) + L"\\" + widen(identifier);
}

// The DPI of `hwnd`'s monitor (96 where Windows cannot say: before Windows 10 1607).
UINT dpi_of(HWND hwnd) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto get = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  const UINT dpi = get ? get(hwnd) : 0;
  return dpi ? dpi : USER_DEFAULT_SCREEN_DPI;
}

// The outer size of a frame whose client area is the manifest's logical size at `dpi`.
SIZE outer_size(const WindowFrame& frame, UINT dpi) {
  RECT outer{0, 0, MulDiv(frame.client_width, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
             MulDiv(frame.client_height, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
  using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjust = reinterpret_cast<AdjustForDpiFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  if (!adjust || !adjust(&outer, frame.style, FALSE, frame.ex_style, dpi))
    AdjustWindowRectEx(&outer, frame.style, FALSE, frame.ex_style);
  return SIZE{outer.right - outer.left, outer.bottom - outer.top};
}

// Per-monitor (v2) DPI awareness, declared before any window exists: the runtime then draws text and the page at
// the monitor's own scale instead of Windows stretching a 96-DPI bitmap. Older systems keep their default.
void declare_dpi_awareness() {
  using SetContextFn = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  const auto set = reinterpret_cast<SetContextFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
  if (set) set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
}

template <class T>
void release(T*& pointer) {
  if (pointer) pointer->Release();
  pointer = nullptr;
}

class WebView2App final : public Application, public AppHandle {
 public:
  WebView2App(ApplicationContext context, SetupHook hook, Loader loader, HINSTANCE instance)
      : context_(std::move(context)), hook_(std::move(hook)), loader_(loader), instance_(instance) {}

  ~WebView2App() override {
    for (auto& window : windows_) close_view(*window);
    release(environment_);
    if (icon_) DestroyIcon(icon_);
  }

  // --- Application
  Result<int, RunError> run() override {
    on_ready();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // Every way out of the loop, an error's included: the process then ends without destructors.
    notifications_.close();
    if (error_) return fail_with(*error_);
    return exit_code_;
  }

  // --- AppHandle
  const ApplicationContext& context() const override { return context_; }
  std::vector<std::string> window_labels() const override {
    std::vector<std::string> labels;
    for (const auto& window : windows_) labels.push_back(window->label);
    return labels;
  }

  static LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<WebView2App*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self) return self->on_message(hwnd, message, wparam, lparam);
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }

 private:
  struct Window {
    std::string label;
    WindowConfig config;
    HWND hwnd = nullptr;
    ICoreWebView2Controller* controller = nullptr;
    ICoreWebView2* view = nullptr;
    WebProcessWatch web_process_watch;
    UnresponsiveRenderer unresponsive;
    bool minimised = false;
  };

  // The loop's first ready event: windows first, then their web views, then the hook once every view exists.
  void on_ready() {
    // Without a runtime no window is created: the dialog, then the error.
    if (loader_.runtime_version().empty()) {
      show_missing_runtime_dialog();
      end_with_error("no Microsoft Edge WebView2 Runtime is installed for this user");
      return;
    }
    for (const WindowConfig& config : context_.manifest.windows) {
      if (!config.create) continue;
      if (Status s = create_window(config); !s) return end_with_error(s.error().message);
    }
    if (windows_.empty()) {
      hook_ran_ = true;
      return run_hook();
    }
    auto* created = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                 IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                 ICoreWebView2Environment*>(
        [this](HRESULT hr, ICoreWebView2Environment* environment) { return on_environment(hr, environment); });
    const std::wstring folder = user_data_folder(context_.manifest.identifier);
    const HRESULT hr = loader_.create_environment(folder.empty() ? nullptr : folder.c_str(), created);
    created->Release();
    if (FAILED(hr)) end_with_error("unable to create the WebView2 environment: " + hresult_text(hr));
  }

  Status create_window(const WindowConfig& config) {
    auto window = std::make_unique<Window>();
    window->label = config.label;
    window->config = config;
    const WindowFrame frame = window_frame(config);
    HWND hwnd = CreateWindowExW(frame.ex_style, kWindowClass, widen(config.title).c_str(), frame.style,
                                config.x ? static_cast<int>(*config.x) : CW_USEDEFAULT,
                                config.y ? static_cast<int>(*config.y) : CW_USEDEFAULT, frame.client_width,
                                frame.client_height, nullptr, nullptr, instance_, this);
    if (!hwnd) return fail("unable to create window \"" + config.label + "\"");
    window->hwnd = hwnd;
    // The client area in logical pixels at the DPI of the monitor the window landed on; still hidden, so nothing
    // is seen at the wrong size.
    const SIZE outer = outer_size(frame, dpi_of(hwnd));
    SetWindowPos(hwnd, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (!config.closable) EnableMenuItem(GetSystemMenu(hwnd, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    if (!icon_) icon_ = icon_from_rgba(context_.default_window_icon);
    if (icon_) {
      SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
      SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
    }
    windows_.push_back(std::move(window));
    if (config.visible) {
      ShowWindow(hwnd, config.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
      UpdateWindow(hwnd);
      if (config.focus) {
        SetForegroundWindow(hwnd);
        SetFocus(hwnd);
      }
    }
    return {};
  }

  HRESULT on_environment(HRESULT hr, ICoreWebView2Environment* environment) {
    // Every window was closed while the runtime started: nothing is left to show, and the loop is already ending.
    if (windows_.empty()) return S_OK;
    if (FAILED(hr) || !environment) {
      end_with_error("unable to create the WebView2 environment: " + hresult_text(hr));
      return S_OK;
    }
    environment_ = environment;
    environment_->AddRef();
    // Handlers hold the window handle, never the window record: a window closed before its view exists takes its
    // record with it, and the runtime then completes the creation with E_ABORT.
    std::vector<HWND> handles;
    for (const auto& window : windows_) handles.push_back(window->hwnd);
    for (HWND hwnd : handles) {
      auto* created =
          make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                       IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                       ICoreWebView2Controller*>([this, hwnd](HRESULT result, ICoreWebView2Controller* controller) {
            return on_controller(hwnd, result, controller);
          });
      const HRESULT started = environment_->CreateCoreWebView2Controller(hwnd, created);
      created->Release();
      if (FAILED(started)) {
        Window* window = find(hwnd);
        if (!window) continue;
        end_with_error("unable to create the web view of window \"" + window->label + "\": " + hresult_text(started));
        break;
      }
    }
    return S_OK;
  }

  HRESULT on_controller(HWND hwnd, HRESULT hr, ICoreWebView2Controller* controller) {
    Window* window = find(hwnd);
    if (!window) {
      // Closed during start-up (the runtime reports E_ABORT): the close already decided how the loop ends, or the
      // windows still open may now all be ready.
      if (SUCCEEDED(hr) && controller) controller->Close();
      if (!windows_.empty()) run_hook_once_ready();
      return S_OK;
    }
    if (error_) return S_OK;
    if (FAILED(hr) || !controller) {
      end_with_error("unable to create the web view of window \"" + window->label + "\": " + hresult_text(hr));
      return S_OK;
    }
    window->controller = controller;
    controller->AddRef();
    if (Status s = configure_view(*window); !s) {
      end_with_error(s.error().message);
      return S_OK;
    }
    run_hook_once_ready();
    return S_OK;
  }

  // The hook runs once, when every window still open has its web view.
  void run_hook_once_ready() {
    if (hook_ran_ || error_) return;
    for (const auto& window : windows_)
      if (!window->controller) return;
    hook_ran_ = true;
    run_hook();
  }

  Status configure_view(Window& window) {
    const WindowConfig& config = window.config;
    if (FAILED(window.controller->get_CoreWebView2(&window.view)) || !window.view)
      return fail("unable to reach the web view of window \"" + window.label + "\"");
    ICoreWebView2* view = window.view;

    ICoreWebView2Settings* settings = nullptr;
    if (SUCCEEDED(view->get_Settings(&settings)) && settings) {
      settings->put_IsScriptEnabled(config.javascript_enabled);
      settings->put_IsZoomControlEnabled(config.zoom_hotkeys_enabled);
      // Off unless the manifest turns them on (the runtime's default is on), as on Linux; a console exposes no
      // inspector, no Save as or Print menu, and no address bubble over its links.
      settings->put_AreDevToolsEnabled(config.devtools.value_or(false));
      settings->put_AreDefaultContextMenusEnabled(FALSE);
      settings->put_IsStatusBarEnabled(FALSE);
      ICoreWebView2Settings3* settings3 = nullptr;
      if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings3, reinterpret_cast<void**>(&settings3))) &&
          settings3) {
        // No print, find, developer tools or the like: a console has none. The keys it keeps (page_keys.h) are
        // taken in on_key.
        settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
        settings3->Release();
      }
      // Pinch zoom follows the zoom keys; a runtime without the setting has no pinch to turn off.
      ICoreWebView2Settings5* settings5 = nullptr;
      if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings5, reinterpret_cast<void**>(&settings5))) &&
          settings5) {
        settings5->put_IsPinchZoomEnabled(config.zoom_hotkeys_enabled);
        settings5->Release();
      }
      settings->Release();
    }

    // Every request on the application origin, the page's own and its subresources, from the asset provider.
    const std::wstring filter = widen(std::string(kAppOrigin) + "/*");
    if (FAILED(view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL)))
      return fail("unable to serve the application origin in window \"" + window.label + "\"");
    EventRegistrationToken token{};
    auto* requested =
        make_handler<ICoreWebView2WebResourceRequestedEventHandler, IID_ICoreWebView2WebResourceRequestedEventHandler,
                     ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>(
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) { return on_request(args); });
    view->add_WebResourceRequested(requested, &token);
    requested->Release();

    // Navigation stays on the application origin: a link elsewhere, or a file dropped on the view (which would
    // replace the interface with the file), is not followed.
    auto* navigating =
        make_handler<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler,
                     ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(
            [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
              LPWSTR uri = nullptr;
              if (SUCCEEDED(args->get_Uri(&uri)) && !path_on_app_origin(take_string(uri))) args->put_Cancel(TRUE);
              return S_OK;
            });
    view->add_NavigationStarting(navigating, &token);
    navigating->Release();
    // One window only: pages open no others.
    auto* new_window =
        make_handler<ICoreWebView2NewWindowRequestedEventHandler, IID_ICoreWebView2NewWindowRequestedEventHandler,
                     ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>(
            [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
              args->put_Handled(TRUE);
              return S_OK;
            });
    view->add_NewWindowRequested(new_window, &token);
    new_window->Release();
    // A renderer that ends is reloaded once; a second end within a minute, or the browser process gone, ends the
    // application as on Linux.
    const HWND hwnd = window.hwnd;
    auto* failed = make_handler<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler,
                                ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>(
        [this, hwnd](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
          return on_process_failed(hwnd, args);
        });
    view->add_ProcessFailed(failed, &token);
    failed->Release();
    auto* permission =
        make_handler<ICoreWebView2PermissionRequestedEventHandler, IID_ICoreWebView2PermissionRequestedEventHandler,
                     ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs*>(
            [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
              COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
              LPWSTR uri = nullptr;
              std::string requester;
              if (SUCCEEDED(args->get_Uri(&uri))) requester = take_string(uri);
              if (FAILED(args->get_PermissionKind(&kind))) kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
              const PermissionAnswer answer = permission_answer(static_cast<int>(kind), requester);
              return args->put_State(static_cast<COREWEBVIEW2_PERMISSION_STATE>(answer));
            });
    view->add_PermissionRequested(permission, &token);
    permission->Release();
    // What the page asks of the host; only the interface may ask.
    auto* message =
        make_handler<ICoreWebView2WebMessageReceivedEventHandler, IID_ICoreWebView2WebMessageReceivedEventHandler,
                     ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>(
            [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
              LPWSTR source = nullptr;
              if (FAILED(args->get_Source(&source)) || !is_on_origin(take_string(source), kAppOrigin)) return S_OK;
              LPWSTR text = nullptr;
              if (FAILED(args->TryGetWebMessageAsString(&text))) return S_OK;  // not a string: not ours
              if (page_request(take_string(text)) == PageRequest::OpenDownloadFolder) downloads_.open_last_folder();
              return S_OK;
            });
    view->add_WebMessageReceived(message, &token);
    message->Release();
    // Raised for every accelerator key, whether the browser's own are on or not.
    auto* key =
        make_handler<ICoreWebView2AcceleratorKeyPressedEventHandler, IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
                     ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs*>(
            [this, hwnd](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
              return on_key(hwnd, args);
            });
    window.controller->add_AcceleratorKeyPressed(key, &token);
    key->Release();
    notifications_.handle(view, window.hwnd, icon_);
    // Unhandled, every download would go ahead on the runtime's own terms.
    if (!downloads_.handle(view, window.hwnd))
      return fail("the WebView2 Runtime is too old to let the console decide on downloads (window \"" + window.label +
                  "\")");

    fit_view(window);
    window.controller->put_IsVisible(config.visible && !IsIconic(window.hwnd));
    if (config.focus) window.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    grant_network_then_navigate(window);
    return {};
  }

  // Chromium's local-network checks count a page answered by the host as public and gate its requests to the
  // service on 127.0.0.1; the runtime asks about them (PermissionRequested) only behind a feature flag. So the
  // application origin is granted both network kinds before its page loads, and the page is loaded once the profile
  // has them (or cannot take them: an older runtime, which knows neither kind, has no such checks either).
  void grant_network_then_navigate(Window& window) {
    const HWND hwnd = window.hwnd;
    ICoreWebView2Profile4* profile = nullptr;
    ICoreWebView2_13* view13 = nullptr;
    if (SUCCEEDED(window.view->QueryInterface(IID_ICoreWebView2_13, reinterpret_cast<void**>(&view13))) && view13) {
      ICoreWebView2Profile* base = nullptr;
      if (SUCCEEDED(view13->get_Profile(&base)) && base) {
        if (FAILED(base->QueryInterface(IID_ICoreWebView2Profile4, reinterpret_cast<void**>(&profile))))
          profile = nullptr;
        base->Release();
      }
      view13->Release();
    }
    if (!profile) return navigate_to_start(hwnd);
    // One count for each grant under way, and one for this loop: a completion that came at once cannot load the
    // page before the other grant was asked for.
    auto waiting = std::make_shared<int>(1);
    const std::wstring origin = widen(kAppOrigin);
    for (int kind : {kPermissionLocalNetwork, kPermissionLoopbackNetwork}) {
      auto* granted =
          make_handler<ICoreWebView2SetPermissionStateCompletedHandler,
                       IID_ICoreWebView2SetPermissionStateCompletedHandler, HRESULT>([this, hwnd, waiting](HRESULT) {
            if (--*waiting == 0) navigate_to_start(hwnd);
            return S_OK;
          });
      ++*waiting;
      if (FAILED(profile->SetPermissionState(static_cast<COREWEBVIEW2_PERMISSION_KIND>(kind), origin.c_str(),
                                             COREWEBVIEW2_PERMISSION_STATE_ALLOW, granted)))
        --*waiting;  // no completion will come
      granted->Release();
    }
    profile->Release();
    if (--*waiting == 0) navigate_to_start(hwnd);
  }

  void navigate_to_start(HWND hwnd) {
    Window* window = find(hwnd);
    if (!window || !window->view || error_) return;
    if (FAILED(window->view->Navigate(widen(start_address(window->config.url)).c_str())))
      end_with_error("unable to load the start page of window \"" + window->label + "\"");
  }

  HRESULT on_key(HWND hwnd, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
    Window* window = find(hwnd);
    COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
    UINT virtual_key = 0;
    COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
    if (!window || !window->view || FAILED(args->get_KeyEventKind(&kind)) ||
        FAILED(args->get_VirtualKey(&virtual_key)) || FAILED(args->get_PhysicalKeyStatus(&status)))
      return S_OK;
    if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN && kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN)
      return S_OK;
    const KeyChord chord{virtual_key, GetKeyState(VK_CONTROL) < 0, status.IsMenuKeyDown != FALSE,
                         GetKeyState(VK_SHIFT) < 0};
    const std::optional<PageKey> action = page_key(chord, status.WasKeyDown != FALSE);
    if (!action) return S_OK;
    args->put_Handled(TRUE);
    BOOL can = FALSE;
    switch (*action) {
      case PageKey::Reload:
        window->view->Reload();
        break;
      case PageKey::Back:
        if (SUCCEEDED(window->view->get_CanGoBack(&can)) && can) window->view->GoBack();
        break;
      case PageKey::Forward:
        if (SUCCEEDED(window->view->get_CanGoForward(&can)) && can) window->view->GoForward();
        break;
    }
    return S_OK;
  }

  // Every request the filter hands over is on the application origin and is answered here: a request left
  // unanswered goes on to the network, where Chromium sends any *.localhost name to the loopback address and
  // whatever listens on 127.0.0.1:80 would answer as the console's own origin.
  HRESULT on_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
    std::optional<std::string> path;
    ICoreWebView2WebResourceRequest* request = nullptr;
    if (SUCCEEDED(args->get_Request(&request)) && request) {
      LPWSTR uri_text = nullptr;
      if (SUCCEEDED(request->get_Uri(&uri_text))) {
        const std::string uri = take_string(uri_text);
        path = path_on_app_origin(uri);
        // Another origin cannot come through the filter; should one, it is not ours to answer.
        if (!path && !uri.empty()) {
          request->Release();
          return S_OK;
        }
      }
      request->Release();
    }
    if (!environment_) return S_OK;
    ICoreWebView2WebResourceResponse* response = nullptr;
    auto answer = path ? context_.assets.answer(*path) : Result<AssetAnswer>(fail("the request cannot be read"));
    if (answer) {
      IStream* body =
          SHCreateMemStream(reinterpret_cast<const BYTE*>(answer->body.data()), static_cast<UINT>(answer->body.size()));
      if (body) {
        if (FAILED(environment_->CreateWebResourceResponse(body, 200, L"OK",
                                                           widen(response_header_block(*answer)).c_str(), &response)))
          response = nullptr;
        body->Release();
      }
    }
    if (!response &&
        FAILED(environment_->CreateWebResourceResponse(nullptr, 500, L"Internal Server Error", L"", &response)))
      response = nullptr;
    if (response) {
      args->put_Response(response);
      response->Release();
    }
    return S_OK;
  }

  HRESULT on_process_failed(HWND hwnd, ICoreWebView2ProcessFailedEventArgs* args) {
    Window* window = find(hwnd);
    if (!window) return S_OK;
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
    if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
      // Every view of the environment is gone with it.
      end_with_error(RunError::Kind::WebProcess, "the WebView2 browser process ended");
    } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
      renderer_lost(*window, "the web process ended again within a minute of a reload");
    } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
      // Reported every few seconds while it stays silent; silent long enough, it is as good as gone.
      if (window->unresponsive.reported(UnresponsiveRenderer::Clock::now()) == UnresponsiveRenderer::Verdict::Lost) {
        std::fprintf(stderr, "quellwatch-desktop: the web process has not responded for %lld s\n",
                     static_cast<long long>(UnresponsiveRenderer::kPatience.count()));
        renderer_lost(*window, "the web process stopped responding again within a minute of a reload");
      }
    }
    // The other kinds (a frame's renderer, a utility or GPU process) the runtime recovers from by itself.
    return S_OK;
  }

  // A renderer gone or silent: the page is reloaded once (a new renderer); a second loss within a minute ends the
  // application as on Linux.
  void renderer_lost(Window& window, const char* giving_up) {
    if (window.web_process_watch.ended(WebProcessWatch::Clock::now()) == WebProcessWatch::Action::Reload) {
      if (window.view) window.view->Reload();
    } else {
      end_with_error(RunError::Kind::WebProcess, giving_up);
    }
  }

  void fit_view(Window& window) {
    // Minimised, the client area is 0 by 0: the view keeps its size, hidden (on_message).
    if (!window.controller || window.minimised) return;
    RECT bounds;
    GetClientRect(window.hwnd, &bounds);
    window.controller->put_Bounds(bounds);
  }

  // Minimised, the view is hidden rather than sized to nothing: the runtime then stops drawing it, lowers its
  // priority and tells the page it is hidden. Shown again on restore, at the window's size.
  void resized(Window& window, bool minimised) {
    const bool was_minimised = window.minimised;
    window.minimised = minimised;
    if (!window.controller) return;
    if (minimised) {
      if (!was_minimised) window.controller->put_IsVisible(FALSE);
      return;
    }
    fit_view(window);
    if (was_minimised) window.controller->put_IsVisible(window.config.visible);
  }

  void run_hook() {
    if (Status s = hook_(*this); !s) end_with_error(s.error().message);
  }

  Window* find(HWND hwnd) {
    for (auto& window : windows_)
      if (window->hwnd == hwnd) return window.get();
    return nullptr;
  }

  LRESULT on_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    Window* window = find(hwnd);
    if (message == Notifications::taskbar_created_message()) {
      notifications_.on_taskbar_created();
      return 0;
    }
    switch (message) {
      case WM_SIZE:
        if (window) resized(*window, wparam == SIZE_MINIMIZED);
        break;
      case WM_MOVE:
      case WM_MOVING:
        // Drop-downs, date pickers and the accessibility tree are placed from the parent's position.
        if (window && window->controller) window->controller->NotifyParentWindowPositionChanged();
        break;
      case WM_DPICHANGED: {
        const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case kSaveDialogMessage:
        downloads_.run_save_dialog();
        return 0;
      case kNotifyIconMessage:
        notifications_.on_icon_message(lparam);
        return 0;
      case WM_SETFOCUS:
        if (window && window->controller) window->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        break;
      case WM_DESTROY:
        if (window) {
          close_view(*window);
          std::erase_if(windows_, [&](const auto& w) { return w->hwnd == hwnd; });
          if (windows_.empty()) {
            notifications_.close();
            exit_code_ = 0;
            PostQuitMessage(0);
          }
        }
        return 0;
      default:
        break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }

  static void close_view(Window& window) {
    release(window.view);
    if (window.controller) window.controller->Close();
    release(window.controller);
  }

  // Leaves the loop with a set-up error; what exists stays until the process ends.
  void end_with_error(std::string message) { end_with_error(RunError::Kind::Setup, std::move(message)); }
  void end_with_error(RunError::Kind kind, std::string message) {
    if (!error_) error_ = RunError{kind, std::move(message)};
    PostQuitMessage(1);
  }

  ApplicationContext context_;
  SetupHook hook_;
  Loader loader_;
  HINSTANCE instance_;
  ICoreWebView2Environment* environment_ = nullptr;
  Downloads downloads_;
  Notifications notifications_;
  std::vector<std::unique_ptr<Window>> windows_;
  bool hook_ran_ = false;
  HICON icon_ = nullptr;
  std::optional<RunError> error_;
  int exit_code_ = 0;
};

}  // namespace

Result<std::unique_ptr<Application>> build_application(ApplicationContext context, SetupHook hook, FatalHandler) {
  // WebView2 lives in a single-threaded apartment on the thread that pumps its window's messages.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com) && com != RPC_E_CHANGED_MODE) return fail("unable to start COM: " + hresult_text(com));
  auto loader = Loader::load();
  if (!loader) return fail(loader.error().message);
  declare_dpi_awareness();
  // The taskbar groups and pins the window with the Start menu's shortcut, which carries the same identity
  // (the manifest's identifier; the installer's shortcut names it too).
  SetCurrentProcessExplicitAppUserModelID(widen(context.manifest.identifier).c_str());

  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &WebView2App::window_procedure;
  window_class.hInstance = instance;
  window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kExecutableIconId));
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return fail("unable to register the window class");

  return std::unique_ptr<Application>(
      std::make_unique<WebView2App>(std::move(context), std::move(hook), *loader, instance));
}

}  // namespace webview2
}  // namespace qw::shell
