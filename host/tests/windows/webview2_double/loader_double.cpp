// Test-only stand-in for WebView2Loader.dll: environment, controller, web view and settings objects that record
// every call the console makes into record.txt beside the DLL. As the runtime does, it completes the environment and
// each controller later, from messages of the console's own loop, and a controller whose parent window is destroyed
// first completes with E_ABORT before DestroyWindow returns. Once the view is pointed at its start page it raises
// WebResourceRequested for each address listed in requests.txt (answers into response-N.*; a line "!uri-fails URI"
// is a request whose address cannot be read, "!response-fails URI" one whose first response cannot be made), then
// NavigationStarting for an address on the origin and one off it, NewWindowRequested, the PermissionRequested
// events of permission_cases.h, a notification from the page and one from another origin, the keys of kKeys, and a
// renderer exit. The profile's SetPermissionState completes later, as the runtime's does. Once the test creates
// start-downloads beside the DLL, DownloadStarting for each of download_cases.h, one after the other (after a
// dialog, once the test has created after-download-N), then web messages from the page.
// scenario.txt beside the DLL picks another run: "early-close" (the window is closed before its view exists),
// "renderer-exit" (the renderer ends after every reload; the runtime has no ICoreWebView2Settings5 and knows
// neither network permission kind), "browser-exit" (the browser process ends), "renderer-unresponsive" (the renderer
// stops answering and is reported unresponsive every 2 s, as the runtime repeats it, reloads included) and "crash" (a
// thread of the runtime's crashes the process); in each, a notification is shown first.
// C-style COM (CINTERFACE): every method the console does not call answers E_NOTIMPL.
#define CINTERFACE
#define COBJMACROS
#include <windows.h>
// after windows.h
#include <objbase.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "WebView2.h"
#include "download_cases.h"
#include "permission_cases.h"

namespace {

// Set once in DllMain from this DLL's own path. Every file the loader reads or writes hangs off
// it: record.txt, scenario.txt, requests.txt, the response-N files, and the signal files the test
// creates (start-downloads, after-download-N, open-folder, click-notification).
std::wstring g_dir;  // the folder of this DLL, with a trailing backslash
// Opened by the first record() call and kept open for the life of the process.
FILE* g_record = nullptr;
// Replaced by the first non-empty line of scenario.txt, because lines_of drops empty lines. It
// stays "main" when that file is missing or blank. Any value other than "main" takes the shorter
// paths in drive and notify.
std::string g_scenario = "main";

// A null pointer is written as "(null)", so record lines still show that an argument was absent.
std::string utf8(const wchar_t* text) {
  if (!text) return "(null)";
  // Passing -1 makes the count include the terminator, so the string is sized one less. For
  // example, L"ab" gives n = 3 and a string of 2 bytes; the second call then converts into it.
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

// Mirrors utf8 in the other direction. It turns the narrow texts of download_cases.h and the lines
// of requests.txt into the wide strings the COM methods hand out.
std::wstring wide(const std::string& text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
  return out;
}

// Appends one line per call: the formatted text, then a newline. If record.txt cannot be opened,
// the call does nothing, and the next call tries again.
void record(const char* format, ...) {
  // "wb" truncates, so each process run starts a fresh record.txt, and qw-double-check reads only
  // the last run.
  if (!g_record) g_record = _wfopen((g_dir + L"record.txt").c_str(), L"wb");
  if (!g_record) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(g_record, format, args);
  va_end(args);
  std::fputc('\n', g_record);
  // Flushed on every line, so the record is complete up to the last call even when the process
  // ends abruptly, as in the "crash" run.
  std::fflush(g_record);
}

// COM out-strings are freed by the receiver with CoTaskMemFree, so they must come from
// CoTaskMemAlloc. The copy includes the terminator.
wchar_t* co_string(const std::wstring& text) {
  auto* out = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  std::wmemcpy(out, text.c_str(), text.size() + 1);
  return out;
}

// Runs `work` from the console's own message loop after `ms` milliseconds, as the runtime's completions and events
// arrive: never inside the call that caused them.
std::vector<std::pair<UINT_PTR, std::function<void()>>> g_later;
// Each timer fires once, because it is killed first. The work is moved out and its entry erased
// before it runs: work may call later() itself, and that appends to g_later and would invalidate
// the iterator.
void CALLBACK run_later(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  for (auto it = g_later.begin(); it != g_later.end(); ++it) {
    if (it->first == timer) {
      std::function<void()> work = std::move(it->second);
      g_later.erase(it);
      work();
      return;
    }
  }
}
// A thread timer with no window. Its callback runs when the calling thread's message loop
// dispatches WM_TIMER, which is the console's UI thread. The new id returned by SetTimer is the
// key that run_later looks up.
void later(UINT ms, std::function<void()> work) {
  g_later.emplace_back(SetTimer(nullptr, 0, ms, &run_later), std::move(work));
}

// ---- generic COM plumbing: every object starts with its vtable pointer and a reference count
struct Object {
  // The vtable pointer comes first, so the address of any object struct here can be handed out as
  // a COM interface pointer. Every struct below repeats this layout of vtable pointer followed by
  // a count.
  const void* vtbl;
  LONG references;
};

HRESULT STDMETHODCALLTYPE not_implemented() { return E_NOTIMPL; }
// The counts are kept but never acted on. No object here is deleted when its count reaches zero.
ULONG STDMETHODCALLTYPE add_ref(Object* self) { return static_cast<ULONG>(InterlockedIncrement(&self->references)); }
ULONG STDMETHODCALLTYPE release(Object* self) { return static_cast<ULONG>(InterlockedDecrement(&self->references)); }
// Used by every object whose vtable keeps the default QueryInterface: any IID is answered with the
// object itself.
HRESULT STDMETHODCALLTYPE query_interface(Object* self, REFIID, void** out) {
  *out = self;  // the console only ever asks for the interface it already holds
  add_ref(self);
  return S_OK;
}

// QueryInterface of an object that answers only for `known`.
HRESULT answer_for(Object* self, REFIID iid, void** out, std::initializer_list<const IID*> known) {
  // A known IID gives back the object itself, AddRef'd. Any other IID gives null and
  // E_NOINTERFACE, so a caller probing for a newer interface sees it as missing.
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

// Treats the vtable struct as a plain array of function pointers, sizeof(Vtbl) / sizeof(void*) of
// them, and points each one at not_implemented. Only the three IUnknown slots are then replaced.
// Every later SET must come after this call, because the call overwrites the whole table.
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

// The cast through void* lets a function of any signature fill any slot. The compiler therefore
// does not check that the function's parameters match the interface method it stands for.
#define SET(table, member, function) \
  (table).member = reinterpret_cast<decltype((table).member)>(reinterpret_cast<void*>(&(function)))

// ---- objects
struct Settings {
  // Holds no settings. Each put_ call is only written to the record, which the checker looks for
  // line by line.
  const ICoreWebView2Settings5Vtbl* lpVtbl;
  LONG references = 1;
};
// Each handler field holds the one handler registered for that event; a second add replaces it
// without a release. Each event raiser skips its Invoke when the field is null.
struct View {
  const ICoreWebView2_24Vtbl* lpVtbl;
  LONG references = 1;
  ICoreWebView2WebResourceRequestedEventHandler* requested = nullptr;
  ICoreWebView2NavigationStartingEventHandler* navigating = nullptr;
  ICoreWebView2NewWindowRequestedEventHandler* new_window = nullptr;
  ICoreWebView2DownloadStartingEventHandler* downloading = nullptr;
  ICoreWebView2ProcessFailedEventHandler* failed = nullptr;
  ICoreWebView2PermissionRequestedEventHandler* permission = nullptr;
  ICoreWebView2WebMessageReceivedEventHandler* message = nullptr;
  ICoreWebView2NotificationReceivedEventHandler* notification = nullptr;
  Settings* settings = nullptr;
  // What get_Source reports. Navigate sets it, raise_download changes it around each
  // DownloadStarting, and the page-leaves case restores it later.
  std::wstring source;
};
struct Controller {
  const ICoreWebView2ControllerVtbl* lpVtbl;
  LONG references = 1;
  // Always g_view, which is created in the same completion.
  View* view = nullptr;
  ICoreWebView2AcceleratorKeyPressedEventHandler* key = nullptr;
};
struct Profile {
  const ICoreWebView2Profile4Vtbl* lpVtbl;
  LONG references = 1;
};
struct KeyArgs {
  const ICoreWebView2AcceleratorKeyPressedEventArgsVtbl* lpVtbl;
  LONG references = 1;
  // kind, virtual_key and status are read back through the member_getter slots. handled is written
  // and read through member_setter and member_getter.
  COREWEBVIEW2_KEY_EVENT_KIND kind;
  UINT virtual_key;
  COREWEBVIEW2_PHYSICAL_KEY_STATUS status;
  BOOL handled = FALSE;
};
struct Environment {
  const ICoreWebView2EnvironmentVtbl* lpVtbl;
  LONG references = 1;
};
// Filled by CreateWebResourceResponse. headers is the CR LF block the console passed in, and body
// is the whole content stream read into bytes. drive writes both out as response-N.headers and
// response-N.body.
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
  // Set for a "!uri-fails" line of requests.txt: get_Uri then fails instead of giving the address.
  bool uri_fails = false;
};
struct RequestArgs {
  const ICoreWebView2WebResourceRequestedEventArgsVtbl* lpVtbl;
  LONG references = 1;
  Request* request = nullptr;
  // Stays null unless the handler calls put_Response; drive then records the request as
  // "no-response".
  Response* response = nullptr;
};
struct NavigationArgs {
  const ICoreWebView2NavigationStartingEventArgsVtbl* lpVtbl;
  LONG references = 1;
  std::wstring uri;
  // Read after Invoke and written to the record as "cancel 0" or "cancel 1".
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
  // The 1-based case number in download_cases.h. It is used in record lines and compared with
  // kFailingDownload.
  int n = 0;
  std::wstring result_path;
  // Stays in progress until the deferral completes without cancelling. It then becomes completed,
  // or interrupted for kFailingDownload.
  COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
  ICoreWebView2StateChangedEventHandler* changed = nullptr;
};
struct ProcessFailedArgs {
  const ICoreWebView2ProcessFailedEventArgsVtbl* lpVtbl;
  LONG references = 1;
  COREWEBVIEW2_PROCESS_FAILED_KIND kind;
};
struct PermissionArgs {
  const ICoreWebView2PermissionRequestedEventArgsVtbl* lpVtbl;
  LONG references = 1;
  std::wstring uri;
  int kind = 0;
  // Starts at 0. After Invoke it holds whatever the console set, and that value is recorded.
  int state = 0;
};
struct Notification {
  const ICoreWebView2NotificationVtbl* lpVtbl;
  LONG references = 1;
  std::wstring title, body;
};
struct NotificationArgs {
  const ICoreWebView2NotificationReceivedEventArgsVtbl* lpVtbl;
  LONG references = 1;
  std::wstring origin;
  // Created on the heap by notify and handed out by get_Notification.
  Notification* notification = nullptr;
  BOOL handled = FALSE;
};
struct MessageArgs {
  const ICoreWebView2WebMessageReceivedEventArgsVtbl* lpVtbl;
  LONG references = 1;
  std::wstring source, text;
};
struct DownloadArgs;
struct Deferral {
  const ICoreWebView2DeferralVtbl* lpVtbl;
  LONG references = 1;
  // Points back to the event args, so Complete knows which download it ends.
  DownloadArgs* args = nullptr;
};
// Heap objects, never freed: the console may hold them past the event.
struct DownloadArgs {
  const ICoreWebView2DownloadStartingEventArgsVtbl* lpVtbl;
  LONG references = 1;
  int n = 0;
  DownloadOperation* operation = nullptr;
  // Starts as the Downloads-folder path for the case's file name. put_ResultFilePath replaces it
  // with the path the console chose.
  std::wstring result_path;
  BOOL cancel = FALSE;
  BOOL handled = FALSE;
  // Created on the first GetDeferral. Whether it exists is what raise_download records as
  // "deferred".
  Deferral* deferral = nullptr;
};

// Created when CreateCoreWebView2EnvironmentWithOptions is called, and handed to the console only
// in the delayed completion.
Environment* g_environment = nullptr;
// Set when the controller creation completes. Every event raiser reads it without checking for
// null, so none of them runs before then.
View* g_view = nullptr;
Controller* g_controller = nullptr;

// -- settings
HRESULT STDMETHODCALLTYPE settings_script(Settings*, BOOL on) { return record("settings script %d", on), S_OK; }
// Each settings setter writes its own record line and reports success; the values are not kept.
HRESULT STDMETHODCALLTYPE settings_zoom(Settings*, BOOL on) { return record("settings zoom-control %d", on), S_OK; }
HRESULT STDMETHODCALLTYPE settings_devtools(Settings*, BOOL on) { return record("settings devtools %d", on), S_OK; }
HRESULT STDMETHODCALLTYPE settings_accelerator_keys(Settings*, BOOL on) {
  return record("settings browser-accelerator-keys %d", on), S_OK;
}
HRESULT STDMETHODCALLTYPE settings_context_menus(Settings*, BOOL on) {
  return record("settings default-context-menus %d", on), S_OK;
}
HRESULT STDMETHODCALLTYPE settings_status_bar(Settings*, BOOL on) { return record("settings status-bar %d", on), S_OK; }
HRESULT STDMETHODCALLTYPE settings_pinch_zoom(Settings*, BOOL on) { return record("settings pinch-zoom %d", on), S_OK; }
// An older runtime (the renderer-exit run) has no ICoreWebView2Settings4 or 5.
HRESULT STDMETHODCALLTYPE settings_query(Settings* self, REFIID iid, void** out) {
  // In this run, a request for ICoreWebView2Settings4 or ICoreWebView2Settings5 gets
  // E_NOINTERFACE. The setters that only exist on those interfaces therefore leave no record
  // lines.
  if (g_scenario == "renderer-exit")
    return answer_for(
        reinterpret_cast<Object*>(self), iid, out,
        {&IID_IUnknown, &IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3});
  return answer_for(reinterpret_cast<Object*>(self), iid, out,
                    {&IID_IUnknown, &IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2,
                     &IID_ICoreWebView2Settings3, &IID_ICoreWebView2Settings4, &IID_ICoreWebView2Settings5});
}

// -- requests and responses
HRESULT STDMETHODCALLTYPE request_uri(Request* self, LPWSTR* uri) {
  // For a "!uri-fails" request the address never reaches the console. qw-double-check still
  // expects that request answered with status 500.
  if (self->uri_fails) return E_OUTOFMEMORY;
  *uri = co_string(self->uri);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE args_request(RequestArgs* self, ICoreWebView2WebResourceRequest** out) {
  // AddRef'd because the receiver releases what it gets. The Request itself lives on drive's stack
  // for one iteration.
  add_ref(reinterpret_cast<Object*>(self->request));
  *out = reinterpret_cast<ICoreWebView2WebResourceRequest*>(self->request);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE args_put_response(RequestArgs* self, ICoreWebView2WebResourceResponse* response) {
  // Keeps the console's response so drive can read its status, reason, headers and body after
  // Invoke returns.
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

// Each of these tables is filled once by build_vtables in DllMain. All objects of a type share one
// table.
ICoreWebView2Settings5Vtbl g_settings_vtbl;
ICoreWebView2ProcessFailedEventArgsVtbl g_failed_args_vtbl;
ICoreWebView2PermissionRequestedEventArgsVtbl g_permission_args_vtbl;
ICoreWebView2WebMessageReceivedEventArgsVtbl g_message_args_vtbl;
// Set by drive for a "!response-fails" line. environment_response clears it the first time it
// refuses, so only the first response with content for that request fails.
bool g_response_fails = false;  // the next response with a body cannot be made
ICoreWebView2NotificationVtbl g_notification_vtbl;
ICoreWebView2NotificationReceivedEventArgsVtbl g_notification_args_vtbl;
// Set by environment_controller. await_notification_click posts the balloon click here.
HWND g_parent = nullptr;  // the console's window
ICoreWebView2_24Vtbl g_view_vtbl;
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
ICoreWebView2Profile4Vtbl g_profile_vtbl;
ICoreWebView2AcceleratorKeyPressedEventArgsVtbl g_key_args_vtbl;

// A missing file gives no lines. Empty lines are dropped and a trailing CR is cut off, so files
// written with CR LF read the same as ones with LF.
std::vector<std::string> lines_of(const std::wstring& path) {
  std::vector<std::string> lines;
  std::ifstream in(path.c_str());
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line.back() == '\r' ? line.substr(0, line.size() - 1) : line);
  return lines;
}

// If the path cannot be opened, nothing is written and nothing is reported.
void write_file(const std::wstring& path, const std::string& bytes) {
  FILE* out = _wfopen(path.c_str(), L"wb");
  if (!out) return;
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
}

// ---- downloads
std::size_t g_next_download = 0;
// True only while the DownloadStarting handler runs. deferral_complete records it, so the checker
// can require "in-handler 0": the dialog's answer came after the handler returned.
bool g_in_download_handler = false;

// Where the runtime would put a download unless told otherwise: the user's Downloads folder.
std::wstring default_download_path(const char* name = qw::double_downloads::kExportName) {
  wchar_t profile[MAX_PATH] = {};
  GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH);
  const std::wstring folder = std::wstring(profile) + L"\\Downloads";
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder + L"\\" + wide(name);
}

void CALLBACK raise_download(HWND, UINT, UINT_PTR timer, DWORD);
// Each download is raised 200 ms later from the message loop, never inside the call that ends the
// one before it.
void next_download() { SetTimer(nullptr, 0, 200, &raise_download); }

// After a download that showed the save dialog, the next step waits for the test's word (after-download-N beside the
// DLL): the next dialog at once would hide whether this one went away.
int g_awaited_download = 0;
// Polls every 100 ms until after-download-N exists. Only then does it kill its timer and schedule
// the next download.
void CALLBACK await_go_ahead(HWND, UINT, UINT_PTR timer, DWORD) {
  const std::wstring go_ahead = g_dir + L"after-download-" + std::to_wstring(g_awaited_download);
  if (GetFileAttributesW(go_ahead.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  KillTimer(nullptr, timer);
  next_download();
}
void next_download_when_told(int n) {
  g_awaited_download = n;
  SetTimer(nullptr, 0, 100, &await_go_ahead);
}
void send_messages();

HRESULT STDMETHODCALLTYPE operation_uri(DownloadOperation* self, LPWSTR* uri) {
  *uri = co_string(self->uri);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE operation_state(DownloadOperation* self, COREWEBVIEW2_DOWNLOAD_STATE* state) {
  *state = self->state;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE operation_reason(DownloadOperation* self, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* reason) {
  *reason = self->reason;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE operation_path(DownloadOperation* self, LPWSTR* path) {
  *path = co_string(self->result_path);
  return S_OK;
}
// Keeps one StateChanged handler per download, AddRef'd. Its token is 10 plus the case number,
// which keeps the tokens distinct from one download to the next.
HRESULT STDMETHODCALLTYPE operation_add_changed(DownloadOperation* self, ICoreWebView2StateChangedEventHandler* handler,
                                                EventRegistrationToken* token) {
  handler->lpVtbl->AddRef(handler);
  self->changed = handler;
  token->value = 10 + self->n;
  record("download %d add StateChanged", self->n);
  return S_OK;
}
// Releases the stored handler. From then on, completion raises no StateChanged for this download.
HRESULT STDMETHODCALLTYPE operation_remove_changed(DownloadOperation* self, EventRegistrationToken) {
  if (self->changed) self->changed->lpVtbl->Release(self->changed);
  self->changed = nullptr;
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
// Later calls return the same deferral, AddRef'd, so one download never gets two deferrals.
HRESULT STDMETHODCALLTYPE download_deferral(DownloadArgs* self, ICoreWebView2Deferral** out) {
  if (!self->deferral) self->deferral = new Deferral{&g_deferral_vtbl, 1, self};
  add_ref(reinterpret_cast<Object*>(self->deferral));
  *out = reinterpret_cast<ICoreWebView2Deferral*>(self->deferral);
  return S_OK;
}
// The download goes on as the runtime would take it: cancelled, or written where ResultFilePath says.
HRESULT STDMETHODCALLTYPE deferral_complete(Deferral* self) {
  DownloadArgs* args = self->args;
  // in-handler shows whether Complete ran inside the DownloadStarting handler. result-path is the
  // path in effect at this moment, which for a cancelled download is still the default Downloads
  // path.
  record("download-complete %d cancel %d handled %d in-handler %d result-path %s", args->n, args->cancel, args->handled,
         g_in_download_handler ? 1 : 0, utf8(args->result_path.c_str()).c_str());
  if (args->n == qw::double_downloads::kPageLeavesDownload) {
    // Back on the origin only once the console has decided (and, had it told the page, after that).
    later(300, [] { g_view->source = wide(qw::double_downloads::kPage); });
  }
  // Cancelled: no file is written and no StateChanged is raised. The chain only waits for the
  // test's after-download-N.
  if (args->cancel) {
    next_download_when_told(args->n);
    return S_OK;
  }
  // Written even for kFailingDownload, which is reported interrupted afterwards.
  write_file(args->result_path, qw::double_downloads::kDownloadBody);
  DownloadOperation* operation = args->operation;
  // Lets the operation's get_ResultFilePath report the file actually written, not the default
  // path.
  operation->result_path = args->result_path;
  // The runtime reports the end of the download later, from its own messages.
  later(150, [operation] {
    // Interrupted with the file-no-space reason. qw-double-check then expects the page to be told
    // "the disk is full".
    if (operation->n == qw::double_downloads::kFailingDownload) {
      operation->state = COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
      operation->reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE;
    } else {
      operation->state = COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED;
    }
    record("download %d state %d reason %d", operation->n, static_cast<int>(operation->state),
           static_cast<int>(operation->reason));
    // Raised only if the console subscribed. The next download still waits for the test's
    // after-download-N either way.
    if (operation->changed)
      operation->changed->lpVtbl->Invoke(operation->changed,
                                         reinterpret_cast<ICoreWebView2DownloadOperation*>(operation), nullptr);
    next_download_when_told(operation->n);
  });
  return S_OK;
}

// Fires once per download. After the last case it records "downloads done" and goes on to the web
// messages. Otherwise it raises DownloadStarting for the next case of kCases and records what the
// handler decided.
void CALLBACK raise_download(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  using qw::double_downloads::kCases;
  View* view = g_view;
  if (g_next_download >= std::size(kCases)) {
    record("downloads done");
    send_messages();
    return;
  }
  const qw::double_downloads::Case& download = kCases[g_next_download++];
  // The operation is numbered like its args. Both stay on the heap because the console may keep
  // them past the event.
  auto* operation = new DownloadOperation{&g_operation_vtbl, 1, wide(download.url)};
  operation->n = static_cast<int>(g_next_download);
  auto* args = new DownloadArgs{&g_download_args_vtbl, 1, static_cast<int>(g_next_download), operation,
                                default_download_path(download.name)};
  // While the handler runs, the view's address is the case's page. The second case thus starts
  // while the view is off the origin.
  view->source = wide(download.page);
  g_in_download_handler = true;
  if (view->downloading)
    view->downloading->lpVtbl->Invoke(view->downloading, reinterpret_cast<ICoreWebView2*>(view),
                                      reinterpret_cast<ICoreWebView2DownloadStartingEventArgs*>(args));
  g_in_download_handler = false;
  // After the handler, the view is back on the origin, except in the page-leaves case, where it
  // stays off until deferral_complete restores it.
  view->source = wide(download.page_leaves ? "https://example.com/" : qw::double_downloads::kPage);
  record("download-starting %d %s page %s cancel %d handled %d deferred %d", args->n, download.url, download.page,
         args->cancel, args->handled, args->deferral ? 1 : 0);
  // Without a deferral the download was settled inside the handler, so the next one follows at
  // once. Otherwise the deferral's Complete continues the chain.
  if (!args->deferral) next_download();
}

// ---- web messages from the page: two the console must ignore, then the one it obeys once the test asks for it
HRESULT STDMETHODCALLTYPE message_source(MessageArgs* self, LPWSTR* source) {
  *source = co_string(self->source);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE message_string(MessageArgs* self, LPWSTR* text) {
  *text = co_string(self->text);
  return S_OK;
}
// The args live on this stack frame only for the Invoke. The record line follows the handler, so
// anything the console records in reaction comes before it.
void send_message(const wchar_t* source, const wchar_t* text) {
  MessageArgs args{&g_message_args_vtbl, 1, source, text};
  if (g_view->message)
    g_view->message->lpVtbl->Invoke(g_view->message, reinterpret_cast<ICoreWebView2*>(g_view),
                                    reinterpret_cast<ICoreWebView2WebMessageReceivedEventArgs*>(&args));
  record("web-message %s %s", utf8(source).c_str(), utf8(text).c_str());
}
void CALLBACK await_open_folder(HWND, UINT, UINT_PTR timer, DWORD) {
  // Polls every 100 ms until the test creates open-folder. Only then does it send the one message
  // the console is to obey.
  if (GetFileAttributesW((g_dir + L"open-folder").c_str()) == INVALID_FILE_ATTRIBUTES) return;
  KillTimer(nullptr, timer);
  send_message(L"http://quellwatch.localhost/dashboard", LR"({"kind":"open-download-folder"})");
  record("messages done");
}
void send_messages() {
  // Three messages in a row: one from another origin, one of another kind carrying a path, and one
  // whose JSON is never closed.
  send_message(L"https://example.com/", LR"({"kind":"open-download-folder"})");
  send_message(L"http://quellwatch.localhost/dashboard", LR"({"kind":"open-folder","path":"C:\\Windows"})");
  send_message(L"http://quellwatch.localhost/dashboard", LR"({"kind":"open-download-folder")");
  record("ignored messages sent");
  SetTimer(nullptr, 0, 100, &await_open_folder);
}

// ---- a notification from the page, shown by the console; its click arrives as the notification area sends it
HRESULT STDMETHODCALLTYPE notification_title(Notification* self, LPWSTR* text) {
  *text = co_string(self->title);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE notification_body(Notification* self, LPWSTR* text) {
  *text = co_string(self->body);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE notification_shown(Notification*) { return record("notification shown"), S_OK; }
HRESULT STDMETHODCALLTYPE notification_clicked(Notification*) { return record("notification clicked"), S_OK; }
HRESULT STDMETHODCALLTYPE notification_closed(Notification*) { return record("notification closed"), S_OK; }
// The handler is not kept, so CloseRequested is never raised. The fixed token only lets the
// subscription succeed.
HRESULT STDMETHODCALLTYPE notification_add_close(Notification*, void*, EventRegistrationToken* token) {
  token->value = 20;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE notification_origin(NotificationArgs* self, LPWSTR* origin) {
  *origin = co_string(self->origin);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE notification_get(NotificationArgs* self, ICoreWebView2Notification** out) {
  add_ref(reinterpret_cast<Object*>(self->notification));
  *out = reinterpret_cast<ICoreWebView2Notification*>(self->notification);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE notification_put_handled(NotificationArgs* self, BOOL handled) {
  self->handled = handled;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE notification_get_handled(NotificationArgs* self, BOOL* handled) {
  *handled = self->handled;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_add_notification(View* self, ICoreWebView2NotificationReceivedEventHandler* handler,
                                                EventRegistrationToken* token) {
  // Replaces any earlier NotificationReceived handler, AddRef'd. The token 8 is distinct from
  // every other event's token here.
  handler->lpVtbl->AddRef(handler);
  self->notification = handler;
  token->value = 8;
  record("add NotificationReceived");
  return S_OK;
}
// What the notification area posts for a click on the console's balloon: its callback message (the console's
// kNotifyIconMessage, WM_APP + 2) with NIN_BALLOONUSERCLICK, version 4 style.
void CALLBACK await_notification_click(HWND, UINT, UINT_PTR timer, DWORD) {
  if (GetFileAttributesW((g_dir + L"click-notification").c_str()) == INVALID_FILE_ATTRIBUTES) return;
  KillTimer(nullptr, timer);
  record("notification balloon clicked");
  // The low word carries the notification event and the high word the icon id 1, as the version 4
  // callback message does.
  PostMessageW(g_parent, WM_APP + 2, 0, MAKELPARAM(NIN_BALLOONUSERCLICK, 1));
}
void notify() {
  // Heap objects, never freed: the console holds the notification while it is shown.
  auto* notification = new Notification{&g_notification_vtbl, 1, L"Critical alert", L"web-01: 12 failed logins"};
  // The args live on the stack for the Invoke only. The handled flag read back afterwards is what
  // the record shows.
  NotificationArgs args{&g_notification_args_vtbl, 1, L"http://quellwatch.localhost", notification, FALSE};
  if (g_view->notification)
    g_view->notification->lpVtbl->Invoke(g_view->notification, reinterpret_cast<ICoreWebView2*>(g_view),
                                         reinterpret_cast<ICoreWebView2NotificationReceivedEventArgs*>(&args));
  record("notification handled %d", args.handled);
  // Every run but "main" stops after the one notification from the app origin.
  if (g_scenario != "main") return;
  // One of another origin (an embedded frame, say): nobody may show it, the runtime included.
  auto* foreign = new Notification{&g_notification_vtbl, 1, L"You won", L"Click here"};
  NotificationArgs foreign_args{&g_notification_args_vtbl, 1, L"https://example.com", foreign, FALSE};
  if (g_view->notification)
    g_view->notification->lpVtbl->Invoke(g_view->notification, reinterpret_cast<ICoreWebView2*>(g_view),
                                         reinterpret_cast<ICoreWebView2NotificationReceivedEventArgs*>(&foreign_args));
  record("foreign notification handled %d", foreign_args.handled);
  // Then polls every 100 ms for the test's click-notification file.
  SetTimer(nullptr, 0, 100, &await_notification_click);
}

// ---- the page's permission requests, and the web process failing
HRESULT STDMETHODCALLTYPE permission_uri(PermissionArgs* self, LPWSTR* uri) {
  *uri = co_string(self->uri);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE permission_kind(PermissionArgs* self, COREWEBVIEW2_PERMISSION_KIND* kind) {
  *kind = static_cast<COREWEBVIEW2_PERMISSION_KIND>(self->kind);
  return S_OK;
}
// Every request reports itself user-initiated.
HRESULT STDMETHODCALLTYPE permission_user_initiated(PermissionArgs*, BOOL* value) {
  *value = TRUE;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE permission_put_state(PermissionArgs* self, COREWEBVIEW2_PERMISSION_STATE state) {
  self->state = static_cast<int>(state);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE permission_get_state(PermissionArgs* self, COREWEBVIEW2_PERMISSION_STATE* state) {
  *state = static_cast<COREWEBVIEW2_PERMISSION_STATE>(self->state);
  return S_OK;
}
void request_permissions() {
  for (const auto& c : qw::double_permissions::kCases) {
    // Each case starts at state 0. The recorded state is whatever the console set, and
    // check_permissions compares it with the case's expected state.
    PermissionArgs args{&g_permission_args_vtbl, 1, wide(c.uri), c.kind, 0};
    if (g_view->permission)
      g_view->permission->lpVtbl->Invoke(g_view->permission, reinterpret_cast<ICoreWebView2*>(g_view),
                                         reinterpret_cast<ICoreWebView2PermissionRequestedEventArgs*>(&args));
    record("permission %s kind %d state %d", c.uri, c.kind, args.state);
  }
}
HRESULT STDMETHODCALLTYPE failed_kind(ProcessFailedArgs* self, COREWEBVIEW2_PROCESS_FAILED_KIND* kind) {
  *kind = self->kind;
  return S_OK;
}
void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  // Recorded before the handler runs, so a reload the console makes in response appears after the
  // failure in the record.
  record("process-failed kind %d", static_cast<int>(kind));
  ProcessFailedArgs args{&g_failed_args_vtbl, 1, kind};
  if (g_view->failed)
    g_view->failed->lpVtbl->Invoke(g_view->failed, reinterpret_cast<ICoreWebView2*>(g_view),
                                   reinterpret_cast<ICoreWebView2ProcessFailedEventArgs*>(&args));
}

// ---- keys pressed in the view, as the runtime raises AcceleratorKeyPressed for them (Ctrl held in the thread's
// keyboard state, where the console reads it; Alt in the key's own status, as with WM_SYSKEYDOWN)
struct KeyCase {
  const char* name;
  UINT virtual_key;
  // Pressed through the thread's keyboard state, not through the event args.
  bool ctrl;
  // Carried in the event as a system key and as IsMenuKeyDown.
  bool alt;
  // Sent with a repeat count of 2 and WasKeyDown set, as for a key held down.
  bool repeated;
};
// The order is fixed: for each key the checker looks for the line "key NAME", any action it
// triggers, and then "key NAME handled N", as consecutive lines.
constexpr KeyCase kKeys[] = {
    {"F5", VK_F5, false, false, false},          {"F5-held", VK_F5, false, false, true},
    {"Ctrl+R", 'R', true, false, false},         {"Alt+Left", VK_LEFT, false, true, false},
    {"Alt+Right", VK_RIGHT, false, true, false}, {"Ctrl+P", 'P', true, false, false},
    {"Ctrl+F", 'F', true, false, false},         {"Left", VK_LEFT, false, false, false},
};
// A property held in a member of the object: its getter and its setter.
template <class Self, class Value, Value Self::*kMember>
HRESULT STDMETHODCALLTYPE member_getter(Self* self, Value* out) {
  *out = self->*kMember;
  return S_OK;
}
template <class Self, class Value, Value Self::*kMember>
HRESULT STDMETHODCALLTYPE member_setter(Self* self, Value value) {
  self->*kMember = value;
  return S_OK;
}
// Before each key, the Ctrl byte of the thread's keyboard state is set to down (0x80) or up (0),
// and it is put back afterwards. The console reads Ctrl from this same thread's state while it
// handles the event.
void press_keys() {
  for (const KeyCase& key : kKeys) {
    BYTE state[256] = {};
    GetKeyboardState(state);
    const BYTE ctrl = state[VK_CONTROL];
    state[VK_CONTROL] = key.ctrl ? 0x80 : 0;
    SetKeyboardState(state);
    KeyArgs args{&g_key_args_vtbl, 1,
                 key.alt ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN : COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN,
                 key.virtual_key,
                 COREWEBVIEW2_PHYSICAL_KEY_STATUS{key.repeated ? 2u : 1u, 0, FALSE, key.alt, key.repeated, FALSE}};
    // Recorded before Invoke, so an action the console takes for the key (reload, go-back,
    // go-forward) lands between this line and the "handled" line.
    record("key %s", key.name);
    if (g_controller->key)
      g_controller->key->lpVtbl->Invoke(g_controller->key, reinterpret_cast<ICoreWebView2Controller*>(g_controller),
                                        reinterpret_cast<ICoreWebView2AcceleratorKeyPressedEventArgs*>(&args));
    record("key %s handled %d", key.name, args.handled);
    state[VK_CONTROL] = ctrl;
    SetKeyboardState(state);
  }
}

// The test says when: the window's own checks come first, the dialogs would take its focus.
void CALLBACK await_downloads(HWND, UINT, UINT_PTR timer, DWORD) {
  // Polls every 100 ms until start-downloads exists, then runs once.
  if (GetFileAttributesW((g_dir + L"start-downloads").c_str()) == INVALID_FILE_ATTRIBUTES) return;
  KillTimer(nullptr, timer);
  // Left by an earlier run: the dialog would ask before replacing them.
  DeleteFileW(default_download_path().c_str());
  // The Downloads folder with its trailing backslash, taken from the default export path.
  const std::wstring folder = default_download_path().substr(0, default_download_path().find_last_of(L'\\') + 1);
  DeleteFileW((folder + L"full.csv").c_str());
  next_download();
}

// The page "loads": what the engine would ask the origin for, then navigations and a window the page asks for.
void CALLBACK drive(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  View* view = g_view;
  int n = 0;
  for (std::string uri : lines_of(g_dir + L"requests.txt")) {
    ++n;
    bool uri_fails = false;
    if (uri.rfind("!uri-fails ", 0) == 0) {
      uri_fails = true;
      // 11 and 16 are the lengths of the prefixes "!uri-fails " and "!response-fails ", so only
      // the address remains.
      uri.erase(0, 11);
    } else if (uri.rfind("!response-fails ", 0) == 0) {
      g_response_fails = true;
      uri.erase(0, 16);
    }
    Request request{&g_request_vtbl, 1, wide(uri), uri_fails};
    RequestArgs args{&g_request_args_vtbl, 1, &request, nullptr};
    // Stays E_FAIL when no handler is registered. Otherwise it is the handler's own result,
    // recorded in hex.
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
    // Headers are stored as UTF-8 text and the body as the exact bytes. qw-double-check compares
    // both with the asset provider's answer.
    write_file(g_dir + L"response-" + std::to_wstring(n) + L".headers", utf8(args.response->headers.c_str()));
    write_file(g_dir + L"response-" + std::to_wstring(n) + L".body", args.response->body);
  }
  // In order: the start page on the origin, another site, a dropped local file, and a host that
  // only begins with the origin's name. Each records the cancel value the console set.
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
  // In "main", permissions, notifications and keys are raised synchronously here. A renderer exit
  // follows 100 ms later, and then the loader waits for the test's start-downloads.
  if (g_scenario == "main") {
    request_permissions();
    record("permissions done");
    notify();
    press_keys();
    // One renderer exit: the console reloads and goes on.
    later(100, [] { process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED); });
    SetTimer(nullptr, 0, 100, &await_downloads);
    return;
  }
  // These runs stop once the page has loaded.
  if (g_scenario == "early-close" || g_scenario == "dpi-125") return;
  // Each way the console ends on its own, with the notification area's icon to take away.
  notify();
  if (g_scenario == "renderer-exit") {
    later(100, [] { process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED); });
  } else if (g_scenario == "browser-exit") {
    later(100, [] { process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED); });
  } else if (g_scenario == "renderer-unresponsive") {
    // Reported again and again while it stays silent; a reload does not bring this one back.
    SetTimer(nullptr, 0, 2000, [](HWND, UINT, UINT_PTR, DWORD) {
      process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
    });
  } else if (g_scenario == "crash") {
    // The write through a null pointer runs on a new thread, so the process ends from a thread
    // other than the console's.
    later(300, [] {
      record("crashing");
      CreateThread(
          nullptr, 0,
          [](void*) -> DWORD {
            *static_cast<volatile int*>(nullptr) = 1;
            return 0;
          },
          nullptr, 0, nullptr);
    });
  }
}

// -- view
HRESULT STDMETHODCALLTYPE view_settings(View* self, ICoreWebView2Settings** out) {
  // Created on the first call and shared by every later one.
  if (!self->settings) self->settings = new Settings{&g_settings_vtbl};
  add_ref(reinterpret_cast<Object*>(self->settings));
  *out = reinterpret_cast<ICoreWebView2Settings*>(self->settings);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_query(View* self, REFIID iid, void** out) {
  // Interface versions not listed, including those between the listed ones, get E_NOINTERFACE.
  return answer_for(reinterpret_cast<Object*>(self), iid, out,
                    {&IID_IUnknown, &IID_ICoreWebView2, &IID_ICoreWebView2_2, &IID_ICoreWebView2_3,
                     &IID_ICoreWebView2_4, &IID_ICoreWebView2_13, &IID_ICoreWebView2_24});
}
HRESULT STDMETHODCALLTYPE profile_query(Profile* self, REFIID iid, void** out) {
  return answer_for(reinterpret_cast<Object*>(self), iid, out,
                    {&IID_IUnknown, &IID_ICoreWebView2Profile, &IID_ICoreWebView2Profile2, &IID_ICoreWebView2Profile3,
                     &IID_ICoreWebView2Profile4});
}
// The profile's permission settings are written later, from the runtime's own messages.
HRESULT STDMETHODCALLTYPE profile_set_permission(Profile*, COREWEBVIEW2_PERMISSION_KIND kind, LPCWSTR origin,
                                                 COREWEBVIEW2_PERMISSION_STATE state,
                                                 ICoreWebView2SetPermissionStateCompletedHandler* done) {
  // Every call is recorded, refused ones included. A null completion handler is refused only after
  // it is recorded.
  const int k = static_cast<int>(kind);
  record("set-permission-state kind %d origin %s state %d", k, utf8(origin).c_str(), static_cast<int>(state));
  if (!done) return E_POINTER;
  // An older runtime (the renderer-exit run) knows neither network kind, and says so at once.
  if (g_scenario == "renderer-exit" && k > COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT) {
    record("set-permission-state kind %d refused", k);
    return E_INVALIDARG;
  }
  done->lpVtbl->AddRef(done);
  // The delay depends on the kind's parity. For example, kind 14 completes after 150 ms and kind
  // 15 after 250 ms; both arrive from the message loop after this call has returned.
  later(150 + 100 * (k % 2), [done, k] {
    record("set-permission-state kind %d done", k);
    done->lpVtbl->Invoke(done, S_OK);
    done->lpVtbl->Release(done);
  });
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_profile(View*, ICoreWebView2Profile** out) {
  // One profile for the whole process, created on the first call.
  static Profile* profile = new Profile{&g_profile_vtbl};
  add_ref(reinterpret_cast<Object*>(profile));
  *out = reinterpret_cast<ICoreWebView2Profile*>(profile);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_post_json(View*, LPCWSTR json) {
  // One line per post. The checker counts these lines to require exactly three download outcomes.
  record("post-web-message-json %s", utf8(json).c_str());
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_can_go(View*, BOOL* can) {
  *can = TRUE;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_go_back(View*) { return record("go-back"), S_OK; }
HRESULT STDMETHODCALLTYPE view_go_forward(View*) { return record("go-forward"), S_OK; }
HRESULT STDMETHODCALLTYPE view_source(View* self, LPWSTR* uri) {
  *uri = co_string(self->source);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_navigate(View* self, LPCWSTR uri) {
  // Every call sets the source and schedules another drive, so each Navigate replays the whole
  // page load.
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
  // Each add_ method AddRefs the handler, replaces any earlier one for its event, and gives a
  // token distinct from the other events' tokens.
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
HRESULT STDMETHODCALLTYPE view_add_failed(View* self, ICoreWebView2ProcessFailedEventHandler* handler,
                                          EventRegistrationToken* token) {
  handler->lpVtbl->AddRef(handler);
  self->failed = handler;
  token->value = 5;
  record("add ProcessFailed");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_add_permission(View* self, ICoreWebView2PermissionRequestedEventHandler* handler,
                                              EventRegistrationToken* token) {
  handler->lpVtbl->AddRef(handler);
  self->permission = handler;
  token->value = 6;
  record("add PermissionRequested");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_add_message(View* self, ICoreWebView2WebMessageReceivedEventHandler* handler,
                                           EventRegistrationToken* token) {
  handler->lpVtbl->AddRef(handler);
  self->message = handler;
  token->value = 7;
  record("add WebMessageReceived");
  return S_OK;
}
// In the renderer-exit run the renderer ends again after every reload.
HRESULT STDMETHODCALLTYPE view_reload(View*) {
  // Recorded on every call. In "main" the checker expects exactly three: F5, Ctrl+R and the one
  // after the renderer exit.
  record("reload");
  if (g_scenario == "renderer-exit")
    later(300, [] { process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED); });
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_execute_script(View*, LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) {
  record("execute-script %s", utf8(script).c_str());
  if (done) {
    done->lpVtbl->AddRef(done);
    // Completes 50 ms later from the message loop, with the result "null". The record line alone
    // lets the checker require that no script was run.
    later(50, [done] {
      done->lpVtbl->Invoke(done, S_OK, L"null");
      done->lpVtbl->Release(done);
    });
  }
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_add_title_changed(View*, void*, EventRegistrationToken*) {
  // Only recorded, and the handler is not kept. The checker requires that this line never appears.
  record("add DocumentTitleChanged");
  return S_OK;
}

// -- controller
HRESULT STDMETHODCALLTYPE controller_view(Controller* self, ICoreWebView2** out) {
  // AddRef'd for the receiver. The controller always returns the one view it was created with.
  add_ref(reinterpret_cast<Object*>(self->view));
  *out = reinterpret_cast<ICoreWebView2*>(self->view);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_bounds(Controller*, RECT bounds) {
  // The checker requires one line of 0 0 800 600 and none of 0 0 0 0.
  record("bounds %ld %ld %ld %ld", bounds.left, bounds.top, bounds.right, bounds.bottom);
  return S_OK;
}
// Recorded as "visible N". The checker uses the order of these lines to tell minimising from
// restoring.
HRESULT STDMETHODCALLTYPE controller_visible(Controller*, BOOL visible) { return record("visible %d", visible), S_OK; }
HRESULT STDMETHODCALLTYPE controller_focus(Controller*, COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
  return record("move-focus %d", static_cast<int>(reason)), S_OK;
}
HRESULT STDMETHODCALLTYPE controller_close(Controller*) { return record("close"), S_OK; }
HRESULT STDMETHODCALLTYPE controller_add_key(Controller* self, ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                             EventRegistrationToken* token) {
  handler->lpVtbl->AddRef(handler);
  self->key = handler;
  token->value = 9;
  record("add AcceleratorKeyPressed");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_parent_moved(Controller*) { return record("parent-position-changed"), S_OK; }

// -- environment
// The controller being created: the runtime's own child window of the parent stands for it until it completes.
struct PendingController {
  // A 1 by 1 child of the console's window. Its destruction together with the parent is what
  // signals an aborted creation.
  HWND host = nullptr;
  // Holds the AddRef'd completion handler until the creation completes or aborts. Whichever
  // happens first sets it to null.
  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler = nullptr;
} g_pending;

// Destroyed with its parent before the controller exists: the creation completes with E_ABORT, inside DestroyWindow.
LRESULT CALLBACK host_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Children receive WM_DESTROY while their parent is being destroyed, so this runs inside the
  // console's DestroyWindow. g_pending is cleared before Invoke, so the delayed completion later
  // finds no handler and does nothing.
  if (message == WM_DESTROY && g_pending.host == hwnd && g_pending.handler) {
    auto* handler = g_pending.handler;
    g_pending = {};
    record("create-controller aborted");
    handler->lpVtbl->Invoke(handler, E_ABORT, nullptr);
    handler->lpVtbl->Release(handler);
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

HRESULT STDMETHODCALLTYPE environment_controller(Environment*, HWND parent,
                                                 ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  wchar_t title[256] = {};
  GetWindowTextW(parent, title, 256);
  RECT client{};
  GetClientRect(parent, &client);
  // The parent's title, client size and visibility at this moment are what the checker compares
  // with "Quellwatch Desktop", 800x600, visible 1.
  record("create-controller window \"%s\" client %ldx%ld visible %d", utf8(title).c_str(), client.right, client.bottom,
         IsWindowVisible(parent) ? 1 : 0);
  // The thread's DPI awareness as a number. The checker expects 2, per-monitor.
  record("dpi-awareness %d", static_cast<int>(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext())));
  PWSTR id = nullptr;
  if (SUCCEEDED(GetCurrentProcessExplicitAppUserModelID(&id)) && id) {
    record("app-user-model-id %s", utf8(id).c_str());
    CoTaskMemFree(id);
  }
  WNDCLASSW host_class{};
  host_class.lpfnWndProc = &host_procedure;
  host_class.hInstance = GetModuleHandleW(nullptr);
  host_class.lpszClassName = L"QuellwatchDoubleHost";
  // On any call after the first, registration fails and the class registered the first time stays
  // in use.
  RegisterClassW(&host_class);
  g_parent = parent;
  handler->lpVtbl->AddRef(handler);
  g_pending = {CreateWindowExW(0, L"QuellwatchDoubleHost", L"", WS_CHILD, 0, 0, 1, 1, parent, nullptr,
                               GetModuleHandleW(nullptr), nullptr),
               handler};
  // In this run no completion is scheduled. The creation only ends through host_procedure's
  // E_ABORT, once the posted WM_CLOSE leads to the window's destruction.
  if (g_scenario == "early-close") {
    // The user closes the window a moment after a cold start, before the runtime is ready.
    record("closing the window before the view exists");
    PostMessageW(parent, WM_CLOSE, 0, 0);
    return S_OK;
  }
  later(100, [] {
    if (!g_pending.handler) return;
    auto* pending = g_pending.handler;
    g_pending.handler = nullptr;
    // g_view and g_controller are set before Invoke, so events the console causes from inside its
    // completion handler find them.
    g_view = new View{&g_view_vtbl};
    auto* controller = new Controller{&g_controller_vtbl, 1, g_view};
    g_controller = controller;
    pending->lpVtbl->Invoke(pending, S_OK, reinterpret_cast<ICoreWebView2Controller*>(controller));
    pending->lpVtbl->Release(pending);
  });
  return S_OK;
}
HRESULT STDMETHODCALLTYPE environment_response(Environment*, IStream* content, int status, LPCWSTR reason,
                                               LPCWSTR headers, ICoreWebView2WebResourceResponse** out) {
  // Only a response with content is refused. A response made without content still succeeds while
  // the flag is set.
  if (content && g_response_fails) {
    g_response_fails = false;
    return E_OUTOFMEMORY;
  }
  auto* response = new Response{&g_response_vtbl, 1, status, reason ? reason : L"", headers ? headers : L"", {}};
  if (content) {
    char buffer[65536];
    ULONG got = 0;
    // Reads in 64 KiB chunks until Read fails or gives no bytes. A missing reason or headers
    // string is stored as empty.
    while (SUCCEEDED(content->lpVtbl->Read(content, buffer, sizeof buffer, &got)) && got > 0)
      response->body.append(buffer, got);
  }
  *out = reinterpret_cast<ICoreWebView2WebResourceResponse*>(response);
  return S_OK;
}

// The order of the groups does not matter. What matters is that each table's stub_vtable call
// comes before that table's SETs, since it overwrites every slot.
void build_vtables() {
  g_settings_vtbl = stub_vtable<ICoreWebView2Settings5Vtbl>();
  SET(g_settings_vtbl, put_AreDefaultContextMenusEnabled, settings_context_menus);
  SET(g_settings_vtbl, put_IsStatusBarEnabled, settings_status_bar);
  SET(g_settings_vtbl, put_IsPinchZoomEnabled, settings_pinch_zoom);
  SET(g_settings_vtbl, QueryInterface, settings_query);
  SET(g_settings_vtbl, put_IsScriptEnabled, settings_script);
  SET(g_settings_vtbl, put_IsZoomControlEnabled, settings_zoom);
  SET(g_settings_vtbl, put_AreDevToolsEnabled, settings_devtools);
  SET(g_settings_vtbl, put_AreBrowserAcceleratorKeysEnabled, settings_accelerator_keys);
  g_view_vtbl = stub_vtable<ICoreWebView2_24Vtbl>();
  SET(g_view_vtbl, add_NotificationReceived, view_add_notification);
  g_notification_vtbl = stub_vtable<ICoreWebView2NotificationVtbl>();
  SET(g_notification_vtbl, get_Title, notification_title);
  SET(g_notification_vtbl, get_Body, notification_body);
  SET(g_notification_vtbl, ReportShown, notification_shown);
  SET(g_notification_vtbl, ReportClicked, notification_clicked);
  SET(g_notification_vtbl, ReportClosed, notification_closed);
  SET(g_notification_vtbl, add_CloseRequested, notification_add_close);
  g_notification_args_vtbl = stub_vtable<ICoreWebView2NotificationReceivedEventArgsVtbl>();
  SET(g_notification_args_vtbl, get_SenderOrigin, notification_origin);
  SET(g_notification_args_vtbl, get_Notification, notification_get);
  SET(g_notification_args_vtbl, put_Handled, notification_put_handled);
  SET(g_notification_args_vtbl, get_Handled, notification_get_handled);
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
  SET(g_view_vtbl, add_ProcessFailed, view_add_failed);
  SET(g_view_vtbl, add_PermissionRequested, view_add_permission);
  SET(g_view_vtbl, add_WebMessageReceived, view_add_message);
  SET(g_view_vtbl, Reload, view_reload);
  SET(g_view_vtbl, ExecuteScript, view_execute_script);
  g_controller_vtbl = stub_vtable<ICoreWebView2ControllerVtbl>();
  SET(g_controller_vtbl, get_CoreWebView2, controller_view);
  SET(g_controller_vtbl, put_Bounds, controller_bounds);
  SET(g_controller_vtbl, put_IsVisible, controller_visible);
  SET(g_controller_vtbl, MoveFocus, controller_focus);
  SET(g_controller_vtbl, Close, controller_close);
  SET(g_controller_vtbl, add_AcceleratorKeyPressed, controller_add_key);
  g_key_args_vtbl = stub_vtable<ICoreWebView2AcceleratorKeyPressedEventArgsVtbl>();
  SET(g_key_args_vtbl, get_KeyEventKind, (member_getter<KeyArgs, COREWEBVIEW2_KEY_EVENT_KIND, &KeyArgs::kind>));
  SET(g_key_args_vtbl, get_VirtualKey, (member_getter<KeyArgs, UINT, &KeyArgs::virtual_key>));
  SET(g_key_args_vtbl, get_PhysicalKeyStatus,
      (member_getter<KeyArgs, COREWEBVIEW2_PHYSICAL_KEY_STATUS, &KeyArgs::status>));
  SET(g_key_args_vtbl, put_Handled, (member_setter<KeyArgs, BOOL, &KeyArgs::handled>));
  SET(g_key_args_vtbl, get_Handled, (member_getter<KeyArgs, BOOL, &KeyArgs::handled>));
  g_profile_vtbl = stub_vtable<ICoreWebView2Profile4Vtbl>();
  SET(g_profile_vtbl, QueryInterface, profile_query);
  SET(g_profile_vtbl, SetPermissionState, profile_set_permission);
  SET(g_view_vtbl, get_Profile, view_profile);
  SET(g_view_vtbl, PostWebMessageAsJson, view_post_json);
  SET(g_view_vtbl, get_CanGoBack, view_can_go);
  SET(g_view_vtbl, get_CanGoForward, view_can_go);
  SET(g_view_vtbl, GoBack, view_go_back);
  SET(g_view_vtbl, GoForward, view_go_forward);
  SET(g_controller_vtbl, NotifyParentWindowPositionChanged, controller_parent_moved);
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
  SET(g_operation_vtbl, get_State, operation_state);
  SET(g_operation_vtbl, get_InterruptReason, operation_reason);
  SET(g_operation_vtbl, get_ResultFilePath, operation_path);
  SET(g_operation_vtbl, add_StateChanged, operation_add_changed);
  SET(g_operation_vtbl, remove_StateChanged, operation_remove_changed);
  g_failed_args_vtbl = stub_vtable<ICoreWebView2ProcessFailedEventArgsVtbl>();
  SET(g_failed_args_vtbl, get_ProcessFailedKind, failed_kind);
  g_permission_args_vtbl = stub_vtable<ICoreWebView2PermissionRequestedEventArgsVtbl>();
  SET(g_permission_args_vtbl, get_Uri, permission_uri);
  SET(g_permission_args_vtbl, get_PermissionKind, permission_kind);
  SET(g_permission_args_vtbl, get_IsUserInitiated, permission_user_initiated);
  SET(g_permission_args_vtbl, get_State, permission_get_state);
  SET(g_permission_args_vtbl, put_State, permission_put_state);
  g_message_args_vtbl = stub_vtable<ICoreWebView2WebMessageReceivedEventArgsVtbl>();
  SET(g_message_args_vtbl, get_Source, message_source);
  SET(g_message_args_vtbl, TryGetWebMessageAsString, message_string);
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

// Runs before any export can be called. It derives the folder from this DLL's own path rather than
// the executable's, picks the scenario, and builds every vtable.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(instance, path, MAX_PATH);
    g_dir = path;
    g_dir.erase(g_dir.find_last_of(L'\\') + 1);
    const std::vector<std::string> scenario = lines_of(g_dir + L"scenario.txt");
    if (!scenario.empty()) g_scenario = scenario.front();
    build_vtables();
  }
  return TRUE;
}

// Always reports a runtime, with a fixed version string. The record line lets the checker require
// that the presence check happened.
__declspec(dllexport) HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  *version = co_string(L"0.0.0.0 test double");
  record("runtime-version asked");
  return S_OK;
}

// Both folders are recorded as given, with "(null)" for an absent one. The environment is handed
// over 50 ms later from the message loop, never inside this call.
__declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR browser_folder, PCWSTR user_data_folder,
                                             ICoreWebView2EnvironmentOptions*,
                                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  record("create-environment browser-folder %s user-data-folder %s", utf8(browser_folder).c_str(),
         utf8(user_data_folder).c_str());
  g_environment = new Environment{&g_environment_vtbl};
  handler->lpVtbl->AddRef(handler);
  later(50, [handler] {
    handler->lpVtbl->Invoke(handler, S_OK, reinterpret_cast<ICoreWebView2Environment*>(g_environment));
    handler->lpVtbl->Release(handler);
  });
  return S_OK;
}

}  // extern "C"
