// Test-only stand-in for WebView2Loader.dll: environment, controller, web view and settings objects that record
// every call the console makes into record.txt beside the DLL, and, once the view is pointed at its start page,
// raise WebResourceRequested for each address listed in requests.txt (answers into response-N.*), then
// NavigationStarting for an address on the origin and one off it, and NewWindowRequested. Once the test creates
// start-downloads beside the DLL, DownloadStarting for each of download_cases.h, one after the other.
// C-style COM (CINTERFACE): every method the console does not call answers E_NOTIMPL.
#define CINTERFACE
#define COBJMACROS
#include <windows.h>
// after windows.h
#include <objbase.h>

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "WebView2.h"
#include "download_cases.h"

namespace {

std::wstring g_dir;  // the folder of this DLL, with a trailing backslash
FILE* g_record = nullptr;

std::string utf8(const wchar_t* text) {
  if (!text) return "(null)";
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring wide(const std::string& text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
  return out;
}

void record(const char* format, ...) {
  if (!g_record) g_record = _wfopen((g_dir + L"record.txt").c_str(), L"wb");
  if (!g_record) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(g_record, format, args);
  va_end(args);
  std::fputc('\n', g_record);
  std::fflush(g_record);
}

wchar_t* co_string(const std::wstring& text) {
  auto* out = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  std::wmemcpy(out, text.c_str(), text.size() + 1);
  return out;
}

// ---- generic COM plumbing: every object starts with its vtable pointer and a reference count
struct Object {
  const void* vtbl;
  LONG references;
};

HRESULT STDMETHODCALLTYPE not_implemented() { return E_NOTIMPL; }
ULONG STDMETHODCALLTYPE add_ref(Object* self) { return static_cast<ULONG>(InterlockedIncrement(&self->references)); }
ULONG STDMETHODCALLTYPE release(Object* self) { return static_cast<ULONG>(InterlockedDecrement(&self->references)); }
HRESULT STDMETHODCALLTYPE query_interface(Object* self, REFIID, void** out) {
  *out = self;  // the console only ever asks for the interface it already holds
  add_ref(self);
  return S_OK;
}

// QueryInterface of an object that answers only for `known`.
HRESULT answer_for(Object* self, REFIID iid, void** out, std::initializer_list<const IID*> known) {
  for (const IID* answered : known) {
    if (IsEqualIID(iid, *answered)) {
      *out = self;
      add_ref(self);
      return S_OK;
    }
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

template <class Vtbl>
Vtbl stub_vtable() {
  Vtbl table;
  auto** slots = reinterpret_cast<void**>(&table);
  for (std::size_t i = 0; i < sizeof(Vtbl) / sizeof(void*); ++i) slots[i] = reinterpret_cast<void*>(&not_implemented);
  table.QueryInterface = reinterpret_cast<decltype(table.QueryInterface)>(reinterpret_cast<void*>(&query_interface));
  table.AddRef = reinterpret_cast<decltype(table.AddRef)>(reinterpret_cast<void*>(&add_ref));
  table.Release = reinterpret_cast<decltype(table.Release)>(reinterpret_cast<void*>(&release));
  return table;
}

#define SET(table, member, function) \
  (table).member = reinterpret_cast<decltype((table).member)>(reinterpret_cast<void*>(&(function)))

// ---- objects
struct Settings {
  const ICoreWebView2Settings3Vtbl* lpVtbl;
  LONG references = 1;
};
struct View {
  const ICoreWebView2_4Vtbl* lpVtbl;
  LONG references = 1;
  ICoreWebView2WebResourceRequestedEventHandler* requested = nullptr;
  ICoreWebView2NavigationStartingEventHandler* navigating = nullptr;
  ICoreWebView2NewWindowRequestedEventHandler* new_window = nullptr;
  ICoreWebView2DownloadStartingEventHandler* downloading = nullptr;
  Settings* settings = nullptr;
  std::wstring source;
};
struct Controller {
  const ICoreWebView2ControllerVtbl* lpVtbl;
  LONG references = 1;
  View* view = nullptr;
};
struct Environment {
  const ICoreWebView2EnvironmentVtbl* lpVtbl;
  LONG references = 1;
};
struct Response {
  const ICoreWebView2WebResourceResponseVtbl* lpVtbl;
  LONG references = 1;
  int status = 0;
  std::wstring reason, headers;
  std::string body;
};
struct Request {
  const ICoreWebView2WebResourceRequestVtbl* lpVtbl;
  LONG references = 1;
  std::wstring uri;
};
struct RequestArgs {
  const ICoreWebView2WebResourceRequestedEventArgsVtbl* lpVtbl;
  LONG references = 1;
  Request* request = nullptr;
  Response* response = nullptr;
};
struct NavigationArgs {
  const ICoreWebView2NavigationStartingEventArgsVtbl* lpVtbl;
  LONG references = 1;
  std::wstring uri;
  BOOL cancel = FALSE;
};
struct NewWindowArgs {
  const ICoreWebView2NewWindowRequestedEventArgsVtbl* lpVtbl;
  LONG references = 1;
  BOOL handled = FALSE;
};
struct DownloadOperation {
  const ICoreWebView2DownloadOperationVtbl* lpVtbl;
  LONG references = 1;
  std::wstring uri;
};
struct DownloadArgs;
struct Deferral {
  const ICoreWebView2DeferralVtbl* lpVtbl;
  LONG references = 1;
  DownloadArgs* args = nullptr;
};
// Heap objects, never freed: the console may hold them past the event.
struct DownloadArgs {
  const ICoreWebView2DownloadStartingEventArgsVtbl* lpVtbl;
  LONG references = 1;
  int n = 0;
  DownloadOperation* operation = nullptr;
  std::wstring result_path;
  BOOL cancel = FALSE;
  BOOL handled = FALSE;
  Deferral* deferral = nullptr;
};

Environment* g_environment = nullptr;
View* g_view = nullptr;

// -- settings
HRESULT STDMETHODCALLTYPE settings_script(Settings*, BOOL on) { return record("settings script %d", on), S_OK; }
HRESULT STDMETHODCALLTYPE settings_zoom(Settings*, BOOL on) { return record("settings zoom-control %d", on), S_OK; }
HRESULT STDMETHODCALLTYPE settings_devtools(Settings*, BOOL on) { return record("settings devtools %d", on), S_OK; }
HRESULT STDMETHODCALLTYPE settings_accelerator_keys(Settings*, BOOL on) {
  return record("settings browser-accelerator-keys %d", on), S_OK;
}
HRESULT STDMETHODCALLTYPE settings_query(Settings* self, REFIID iid, void** out) {
  return answer_for(
      reinterpret_cast<Object*>(self), iid, out,
      {&IID_IUnknown, &IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3});
}

// -- requests and responses
HRESULT STDMETHODCALLTYPE request_uri(Request* self, LPWSTR* uri) {
  *uri = co_string(self->uri);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE args_request(RequestArgs* self, ICoreWebView2WebResourceRequest** out) {
  add_ref(reinterpret_cast<Object*>(self->request));
  *out = reinterpret_cast<ICoreWebView2WebResourceRequest*>(self->request);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE args_put_response(RequestArgs* self, ICoreWebView2WebResourceResponse* response) {
  add_ref(reinterpret_cast<Object*>(response));
  self->response = reinterpret_cast<Response*>(response);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE navigation_uri(NavigationArgs* self, LPWSTR* uri) {
  *uri = co_string(self->uri);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE navigation_cancel(NavigationArgs* self, BOOL cancel) {
  self->cancel = cancel;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE new_window_handled(NewWindowArgs* self, BOOL handled) {
  self->handled = handled;
  return S_OK;
}

ICoreWebView2Settings3Vtbl g_settings_vtbl;
ICoreWebView2_4Vtbl g_view_vtbl;
ICoreWebView2ControllerVtbl g_controller_vtbl;
ICoreWebView2EnvironmentVtbl g_environment_vtbl;
ICoreWebView2WebResourceResponseVtbl g_response_vtbl;
ICoreWebView2WebResourceRequestVtbl g_request_vtbl;
ICoreWebView2WebResourceRequestedEventArgsVtbl g_request_args_vtbl;
ICoreWebView2NavigationStartingEventArgsVtbl g_navigation_args_vtbl;
ICoreWebView2NewWindowRequestedEventArgsVtbl g_new_window_args_vtbl;
ICoreWebView2DownloadOperationVtbl g_operation_vtbl;
ICoreWebView2DeferralVtbl g_deferral_vtbl;
ICoreWebView2DownloadStartingEventArgsVtbl g_download_args_vtbl;

std::vector<std::string> lines_of(const std::wstring& path) {
  std::vector<std::string> lines;
  std::ifstream in(path.c_str());
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line.back() == '\r' ? line.substr(0, line.size() - 1) : line);
  return lines;
}

void write_file(const std::wstring& path, const std::string& bytes) {
  FILE* out = _wfopen(path.c_str(), L"wb");
  if (!out) return;
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
}

// ---- downloads
std::size_t g_next_download = 0;
bool g_in_download_handler = false;

// Where the runtime would put the export unless told otherwise: the user's Downloads folder.
std::wstring default_download_path() {
  wchar_t profile[MAX_PATH] = {};
  GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH);
  const std::wstring folder = std::wstring(profile) + L"\\Downloads";
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder + L"\\" + wide(qw::double_downloads::kExportName);
}

void CALLBACK raise_download(HWND, UINT, UINT_PTR timer, DWORD);
void next_download() { SetTimer(nullptr, 0, 200, &raise_download); }

HRESULT STDMETHODCALLTYPE operation_uri(DownloadOperation* self, LPWSTR* uri) {
  *uri = co_string(self->uri);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE download_operation(DownloadArgs* self, ICoreWebView2DownloadOperation** out) {
  add_ref(reinterpret_cast<Object*>(self->operation));
  *out = reinterpret_cast<ICoreWebView2DownloadOperation*>(self->operation);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE download_put_cancel(DownloadArgs* self, BOOL cancel) {
  self->cancel = cancel;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE download_get_cancel(DownloadArgs* self, BOOL* cancel) {
  *cancel = self->cancel;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE download_put_handled(DownloadArgs* self, BOOL handled) {
  self->handled = handled;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE download_get_handled(DownloadArgs* self, BOOL* handled) {
  *handled = self->handled;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE download_get_path(DownloadArgs* self, LPWSTR* path) {
  *path = co_string(self->result_path);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE download_put_path(DownloadArgs* self, LPCWSTR path) {
  self->result_path = path ? path : L"";
  return S_OK;
}
HRESULT STDMETHODCALLTYPE download_deferral(DownloadArgs* self, ICoreWebView2Deferral** out) {
  if (!self->deferral) self->deferral = new Deferral{&g_deferral_vtbl, 1, self};
  add_ref(reinterpret_cast<Object*>(self->deferral));
  *out = reinterpret_cast<ICoreWebView2Deferral*>(self->deferral);
  return S_OK;
}
// The download goes on as the runtime would take it: cancelled, or written where ResultFilePath says.
HRESULT STDMETHODCALLTYPE deferral_complete(Deferral* self) {
  DownloadArgs* args = self->args;
  record("download-complete %d cancel %d handled %d in-handler %d result-path %s", args->n, args->cancel, args->handled,
         g_in_download_handler ? 1 : 0, utf8(args->result_path.c_str()).c_str());
  if (!args->cancel) write_file(args->result_path, qw::double_downloads::kDownloadBody);
  next_download();
  return S_OK;
}

void CALLBACK raise_download(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  using qw::double_downloads::kCases;
  View* view = g_view;
  if (g_next_download >= std::size(kCases)) {
    record("downloads done");
    return;
  }
  const qw::double_downloads::Case& download = kCases[g_next_download++];
  auto* args =
      new DownloadArgs{&g_download_args_vtbl, 1, static_cast<int>(g_next_download),
                       new DownloadOperation{&g_operation_vtbl, 1, wide(download.url)}, default_download_path()};
  view->source = wide(download.page);
  g_in_download_handler = true;
  if (view->downloading)
    view->downloading->lpVtbl->Invoke(view->downloading, reinterpret_cast<ICoreWebView2*>(view),
                                      reinterpret_cast<ICoreWebView2DownloadStartingEventArgs*>(args));
  g_in_download_handler = false;
  view->source = wide(qw::double_downloads::kPage);
  record("download-starting %d %s page %s cancel %d handled %d deferred %d", args->n, download.url, download.page,
         args->cancel, args->handled, args->deferral ? 1 : 0);
  if (!args->deferral) next_download();
}

// The test says when: the window's own checks come first, the dialogs would take its focus.
void CALLBACK await_downloads(HWND, UINT, UINT_PTR timer, DWORD) {
  if (GetFileAttributesW((g_dir + L"start-downloads").c_str()) == INVALID_FILE_ATTRIBUTES) return;
  KillTimer(nullptr, timer);
  DeleteFileW(default_download_path().c_str());  // left by an earlier run
  next_download();
}

// The page "loads": what the engine would ask the origin for, then navigations and a window the page asks for.
void CALLBACK drive(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  View* view = g_view;
  int n = 0;
  for (const std::string& uri : lines_of(g_dir + L"requests.txt")) {
    ++n;
    Request request{&g_request_vtbl, 1, wide(uri)};
    RequestArgs args{&g_request_args_vtbl, 1, &request, nullptr};
    HRESULT hr = E_FAIL;
    if (view->requested)
      hr = view->requested->lpVtbl->Invoke(view->requested, reinterpret_cast<ICoreWebView2*>(view),
                                           reinterpret_cast<ICoreWebView2WebResourceRequestedEventArgs*>(&args));
    if (!args.response) {
      record("request %d %s handler 0x%08lx no-response", n, uri.c_str(), static_cast<unsigned long>(hr));
      continue;
    }
    record("request %d %s handler 0x%08lx status %d reason %s", n, uri.c_str(), static_cast<unsigned long>(hr),
           args.response->status, utf8(args.response->reason.c_str()).c_str());
    write_file(g_dir + L"response-" + std::to_wstring(n) + L".headers", utf8(args.response->headers.c_str()));
    write_file(g_dir + L"response-" + std::to_wstring(n) + L".body", args.response->body);
  }
  for (const wchar_t* uri : {L"http://quellwatch.localhost/index.html", L"https://example.com/",
                             L"file:///C:/users/Public/dropped.html", L"http://quellwatch.localhost.example.com/"}) {
    NavigationArgs args{&g_navigation_args_vtbl, 1, uri, FALSE};
    if (view->navigating)
      view->navigating->lpVtbl->Invoke(view->navigating, reinterpret_cast<ICoreWebView2*>(view),
                                       reinterpret_cast<ICoreWebView2NavigationStartingEventArgs*>(&args));
    record("navigation-starting %s cancel %d", utf8(uri).c_str(), args.cancel);
  }
  NewWindowArgs window_args{&g_new_window_args_vtbl, 1, FALSE};
  if (view->new_window)
    view->new_window->lpVtbl->Invoke(view->new_window, reinterpret_cast<ICoreWebView2*>(view),
                                     reinterpret_cast<ICoreWebView2NewWindowRequestedEventArgs*>(&window_args));
  record("new-window-requested handled %d", window_args.handled);
  record("page loaded");
  SetTimer(nullptr, 0, 100, &await_downloads);
}

// -- view
HRESULT STDMETHODCALLTYPE view_settings(View* self, ICoreWebView2Settings** out) {
  if (!self->settings) self->settings = new Settings{&g_settings_vtbl};
  add_ref(reinterpret_cast<Object*>(self->settings));
  *out = reinterpret_cast<ICoreWebView2Settings*>(self->settings);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_query(View* self, REFIID iid, void** out) {
  return answer_for(
      reinterpret_cast<Object*>(self), iid, out,
      {&IID_IUnknown, &IID_ICoreWebView2, &IID_ICoreWebView2_2, &IID_ICoreWebView2_3, &IID_ICoreWebView2_4});
}
HRESULT STDMETHODCALLTYPE view_source(View* self, LPWSTR* uri) {
  *uri = co_string(self->source);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_navigate(View* self, LPCWSTR uri) {
  record("navigate %s", utf8(uri).c_str());
  self->source = uri;
  SetTimer(nullptr, 0, 200, &drive);  // after the call returns, from the console's own message loop
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_filter(View*, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  record("resource-filter %s context %d", utf8(uri).c_str(), static_cast<int>(context));
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_add_requested(View* self, ICoreWebView2WebResourceRequestedEventHandler* handler,
                                             EventRegistrationToken* token) {
  handler->lpVtbl->AddRef(handler);
  self->requested = handler;
  token->value = 1;
  record("add WebResourceRequested");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_add_navigating(View* self, ICoreWebView2NavigationStartingEventHandler* handler,
                                              EventRegistrationToken* token) {
  handler->lpVtbl->AddRef(handler);
  self->navigating = handler;
  token->value = 2;
  record("add NavigationStarting");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_add_new_window(View* self, ICoreWebView2NewWindowRequestedEventHandler* handler,
                                              EventRegistrationToken* token) {
  handler->lpVtbl->AddRef(handler);
  self->new_window = handler;
  token->value = 3;
  record("add NewWindowRequested");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_add_downloading(View* self, ICoreWebView2DownloadStartingEventHandler* handler,
                                               EventRegistrationToken* token) {
  handler->lpVtbl->AddRef(handler);
  self->downloading = handler;
  token->value = 4;
  record("add DownloadStarting");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_add_title_changed(View*, void*, EventRegistrationToken*) {
  record("add DocumentTitleChanged");
  return S_OK;
}

// -- controller
HRESULT STDMETHODCALLTYPE controller_view(Controller* self, ICoreWebView2** out) {
  add_ref(reinterpret_cast<Object*>(self->view));
  *out = reinterpret_cast<ICoreWebView2*>(self->view);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_bounds(Controller*, RECT bounds) {
  record("bounds %ld %ld %ld %ld", bounds.left, bounds.top, bounds.right, bounds.bottom);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_visible(Controller*, BOOL visible) { return record("visible %d", visible), S_OK; }
HRESULT STDMETHODCALLTYPE controller_focus(Controller*, COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
  return record("move-focus %d", static_cast<int>(reason)), S_OK;
}
HRESULT STDMETHODCALLTYPE controller_close(Controller*) { return record("close"), S_OK; }

// -- environment
HRESULT STDMETHODCALLTYPE environment_controller(Environment*, HWND parent,
                                                 ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  wchar_t title[256] = {};
  GetWindowTextW(parent, title, 256);
  RECT client{};
  GetClientRect(parent, &client);
  record("create-controller window \"%s\" client %ldx%ld visible %d", utf8(title).c_str(), client.right, client.bottom,
         IsWindowVisible(parent) ? 1 : 0);
  g_view = new View{&g_view_vtbl};
  auto* controller = new Controller{&g_controller_vtbl, 1, g_view};
  handler->lpVtbl->Invoke(handler, S_OK, reinterpret_cast<ICoreWebView2Controller*>(controller));
  return S_OK;
}
HRESULT STDMETHODCALLTYPE environment_response(Environment*, IStream* content, int status, LPCWSTR reason,
                                               LPCWSTR headers, ICoreWebView2WebResourceResponse** out) {
  auto* response = new Response{&g_response_vtbl, 1, status, reason ? reason : L"", headers ? headers : L"", {}};
  if (content) {
    char buffer[65536];
    ULONG got = 0;
    while (SUCCEEDED(content->lpVtbl->Read(content, buffer, sizeof buffer, &got)) && got > 0)
      response->body.append(buffer, got);
  }
  *out = reinterpret_cast<ICoreWebView2WebResourceResponse*>(response);
  return S_OK;
}

void build_vtables() {
  g_settings_vtbl = stub_vtable<ICoreWebView2Settings3Vtbl>();
  SET(g_settings_vtbl, QueryInterface, settings_query);
  SET(g_settings_vtbl, put_IsScriptEnabled, settings_script);
  SET(g_settings_vtbl, put_IsZoomControlEnabled, settings_zoom);
  SET(g_settings_vtbl, put_AreDevToolsEnabled, settings_devtools);
  SET(g_settings_vtbl, put_AreBrowserAcceleratorKeysEnabled, settings_accelerator_keys);
  g_view_vtbl = stub_vtable<ICoreWebView2_4Vtbl>();
  SET(g_view_vtbl, QueryInterface, view_query);
  SET(g_view_vtbl, get_Settings, view_settings);
  SET(g_view_vtbl, get_Source, view_source);
  SET(g_view_vtbl, Navigate, view_navigate);
  SET(g_view_vtbl, AddWebResourceRequestedFilter, view_filter);
  SET(g_view_vtbl, add_WebResourceRequested, view_add_requested);
  SET(g_view_vtbl, add_NavigationStarting, view_add_navigating);
  SET(g_view_vtbl, add_NewWindowRequested, view_add_new_window);
  SET(g_view_vtbl, add_DocumentTitleChanged, view_add_title_changed);
  SET(g_view_vtbl, add_DownloadStarting, view_add_downloading);
  g_controller_vtbl = stub_vtable<ICoreWebView2ControllerVtbl>();
  SET(g_controller_vtbl, get_CoreWebView2, controller_view);
  SET(g_controller_vtbl, put_Bounds, controller_bounds);
  SET(g_controller_vtbl, put_IsVisible, controller_visible);
  SET(g_controller_vtbl, MoveFocus, controller_focus);
  SET(g_controller_vtbl, Close, controller_close);
  g_environment_vtbl = stub_vtable<ICoreWebView2EnvironmentVtbl>();
  SET(g_environment_vtbl, CreateCoreWebView2Controller, environment_controller);
  SET(g_environment_vtbl, CreateWebResourceResponse, environment_response);
  g_response_vtbl = stub_vtable<ICoreWebView2WebResourceResponseVtbl>();
  g_request_vtbl = stub_vtable<ICoreWebView2WebResourceRequestVtbl>();
  SET(g_request_vtbl, get_Uri, request_uri);
  g_request_args_vtbl = stub_vtable<ICoreWebView2WebResourceRequestedEventArgsVtbl>();
  SET(g_request_args_vtbl, get_Request, args_request);
  SET(g_request_args_vtbl, put_Response, args_put_response);
  g_navigation_args_vtbl = stub_vtable<ICoreWebView2NavigationStartingEventArgsVtbl>();
  SET(g_navigation_args_vtbl, get_Uri, navigation_uri);
  SET(g_navigation_args_vtbl, put_Cancel, navigation_cancel);
  g_new_window_args_vtbl = stub_vtable<ICoreWebView2NewWindowRequestedEventArgsVtbl>();
  SET(g_new_window_args_vtbl, put_Handled, new_window_handled);
  g_operation_vtbl = stub_vtable<ICoreWebView2DownloadOperationVtbl>();
  SET(g_operation_vtbl, get_Uri, operation_uri);
  g_deferral_vtbl = stub_vtable<ICoreWebView2DeferralVtbl>();
  SET(g_deferral_vtbl, Complete, deferral_complete);
  g_download_args_vtbl = stub_vtable<ICoreWebView2DownloadStartingEventArgsVtbl>();
  SET(g_download_args_vtbl, get_DownloadOperation, download_operation);
  SET(g_download_args_vtbl, get_Cancel, download_get_cancel);
  SET(g_download_args_vtbl, put_Cancel, download_put_cancel);
  SET(g_download_args_vtbl, get_Handled, download_get_handled);
  SET(g_download_args_vtbl, put_Handled, download_put_handled);
  SET(g_download_args_vtbl, get_ResultFilePath, download_get_path);
  SET(g_download_args_vtbl, put_ResultFilePath, download_put_path);
  SET(g_download_args_vtbl, GetDeferral, download_deferral);
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(instance, path, MAX_PATH);
    g_dir = path;
    g_dir.erase(g_dir.find_last_of(L'\\') + 1);
    build_vtables();
  }
  return TRUE;
}

__declspec(dllexport) HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  *version = co_string(L"0.0.0.0 test double");
  record("runtime-version asked");
  return S_OK;
}

__declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR browser_folder, PCWSTR user_data_folder,
                                             ICoreWebView2EnvironmentOptions*,
                                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  record("create-environment browser-folder %s user-data-folder %s", utf8(browser_folder).c_str(),
         utf8(user_data_folder).c_str());
  g_environment = new Environment{&g_environment_vtbl};
  handler->lpVtbl->Invoke(handler, S_OK, reinterpret_cast<ICoreWebView2Environment*>(g_environment));
  return S_OK;
}

}  // extern "C"
