// shell::build_platform_application for Windows: one Win32 window per manifest window, each hosting a WebView2
// controller whose requests on the application origin are answered by the AssetProvider (WebResourceRequested).
#include <windows.h>
// after windows.h, which they build on
#include <shlobj.h>
#include <shlwapi.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "WebView2.h"
#include "shell/shell.h"
#include "shell/webview2/app_origin.h"
#include "shell/webview2/com_handler.h"
#include "shell/webview2/downloads.h"
#include "shell/webview2/loader.h"
#include "shell/webview2/missing_runtime_dialog.h"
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
    if (windows_.empty()) return run_hook();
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
    RECT outer{0, 0, frame.client_width, frame.client_height};
    AdjustWindowRectEx(&outer, frame.style, FALSE, frame.ex_style);
    HWND hwnd = CreateWindowExW(frame.ex_style, kWindowClass, widen(config.title).c_str(), frame.style,
                                config.x ? static_cast<int>(*config.x) : CW_USEDEFAULT,
                                config.y ? static_cast<int>(*config.y) : CW_USEDEFAULT, outer.right - outer.left,
                                outer.bottom - outer.top, nullptr, nullptr, instance_, this);
    if (!hwnd) return fail("unable to create window \"" + config.label + "\"");
    window->hwnd = hwnd;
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
    if (FAILED(hr) || !environment) {
      end_with_error("unable to create the WebView2 environment: " + hresult_text(hr));
      return S_OK;
    }
    environment_ = environment;
    environment_->AddRef();
    pending_views_ = windows_.size();
    for (auto& owned : windows_) {
      Window* window = owned.get();
      auto* created =
          make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                       IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                       ICoreWebView2Controller*>([this, window](HRESULT result, ICoreWebView2Controller* controller) {
            return on_controller(*window, result, controller);
          });
      const HRESULT started = environment_->CreateCoreWebView2Controller(window->hwnd, created);
      created->Release();
      if (FAILED(started)) {
        end_with_error("unable to create the web view of window \"" + window->label + "\": " + hresult_text(started));
        break;
      }
    }
    return S_OK;
  }

  HRESULT on_controller(Window& window, HRESULT hr, ICoreWebView2Controller* controller) {
    if (error_) return S_OK;
    if (FAILED(hr) || !controller) {
      end_with_error("unable to create the web view of window \"" + window.label + "\": " + hresult_text(hr));
      return S_OK;
    }
    window.controller = controller;
    controller->AddRef();
    if (Status s = configure_view(window); !s) {
      end_with_error(s.error().message);
      return S_OK;
    }
    if (--pending_views_ == 0) run_hook();
    return S_OK;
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
      if (config.devtools) settings->put_AreDevToolsEnabled(*config.devtools);
      ICoreWebView2Settings3* settings3 = nullptr;
      if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings3, reinterpret_cast<void**>(&settings3))) &&
          settings3) {
        // F5 and Ctrl+R reload, Alt+Left and Alt+Right go through history, as on Linux: the runtime's own keys.
        settings3->put_AreBrowserAcceleratorKeysEnabled(TRUE);
        settings3->Release();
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
    // Unhandled, every download would go ahead on the runtime's own terms.
    if (!downloads_.handle(view, window.hwnd))
      return fail("the WebView2 Runtime is too old to let the console decide on downloads (window \"" + window.label +
                  "\")");

    fit_view(window);
    window.controller->put_IsVisible(config.visible);
    if (FAILED(view->Navigate(widen(start_address(config.url)).c_str())))
      return fail("unable to load the start page of window \"" + window.label + "\"");
    if (config.focus) window.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    return {};
  }

  HRESULT on_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ICoreWebView2WebResourceRequest* request = nullptr;
    if (FAILED(args->get_Request(&request)) || !request) return S_OK;
    LPWSTR uri_text = nullptr;
    const HRESULT got = request->get_Uri(&uri_text);
    request->Release();
    if (FAILED(got)) return S_OK;
    const std::optional<std::string> path = path_on_app_origin(take_string(uri_text));
    if (!path || !environment_) return S_OK;

    ICoreWebView2WebResourceResponse* response = nullptr;
    auto answer = context_.assets.answer(*path);
    if (!answer) {
      environment_->CreateWebResourceResponse(nullptr, 500, L"Internal Server Error", L"", &response);
    } else {
      IStream* body =
          SHCreateMemStream(reinterpret_cast<const BYTE*>(answer->body.data()), static_cast<UINT>(answer->body.size()));
      if (!body) return E_OUTOFMEMORY;
      environment_->CreateWebResourceResponse(body, 200, L"OK", widen(response_header_block(*answer)).c_str(),
                                              &response);
      body->Release();
    }
    if (response) {
      args->put_Response(response);
      response->Release();
    }
    return S_OK;
  }

  void fit_view(Window& window) {
    if (!window.controller) return;
    RECT bounds;
    GetClientRect(window.hwnd, &bounds);
    window.controller->put_Bounds(bounds);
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
    switch (message) {
      case WM_SIZE:
        if (window) fit_view(*window);
        break;
      case kSaveDialogMessage:
        downloads_.run_save_dialog();
        return 0;
      case WM_SETFOCUS:
        if (window && window->controller) window->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        break;
      case WM_DESTROY:
        if (window) {
          close_view(*window);
          std::erase_if(windows_, [&](const auto& w) { return w->hwnd == hwnd; });
          if (windows_.empty()) {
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
  void end_with_error(std::string message) {
    if (!error_) error_ = RunError{RunError::Kind::Setup, std::move(message)};
    PostQuitMessage(1);
  }

  ApplicationContext context_;
  SetupHook hook_;
  Loader loader_;
  HINSTANCE instance_;
  ICoreWebView2Environment* environment_ = nullptr;
  Downloads downloads_;
  std::vector<std::unique_ptr<Window>> windows_;
  std::size_t pending_views_ = 0;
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
