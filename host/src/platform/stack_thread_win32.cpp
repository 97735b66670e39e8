/*
 * run_on_thread for Windows. CreateThread is given a stack reservation of the requested size. The
 * caller waits on the thread handle and closes it afterwards. The thread names itself through
 * SetThreadDescription, which is looked up at run time. Failures become ThreadFailure messages
 * taken from GetLastError through FormatMessageA, falling back to "error N" when no text is found.
 */
#include <windows.h>

#include <string>

#include "platform/stack_thread.h"

namespace qw::platform {
namespace {

struct Start {
  const char* name;
  std::function<void()> body;
};

// Thread names came with Windows 10 1607: looked up, so older systems still start.
void name_thread(const char* name) {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  // GetProcAddress returns a generic function pointer. Casting through void (*)() turns it into
  // the typed pointer.
  auto set = kernel ? reinterpret_cast<SetDescription>(
                          reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SetThreadDescription")))
                    : nullptr;
  if (!set) return;
  // Each char is widened on its own.
  const std::wstring wide(name, name + std::char_traits<char>::length(name));  // ASCII names only
  set(GetCurrentThread(), wide.c_str());
}

DWORD WINAPI thread_main(LPVOID arg) {
  auto* start = static_cast<Start*>(arg);
  name_thread(start->name);
  start->body();
  return 0;
}

// The caller must call this right after the failing call, because it reads GetLastError.
std::string last_error_text() {
  const DWORD code = GetLastError();
  char buffer[256] = {};
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                                 sizeof buffer, nullptr);
  std::string text(buffer, n);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text.empty() ? "error " + std::to_string(code) : text;
}

}  // namespace

Result<void, ThreadFailure> run_on_thread(std::size_t stack_size, const char* name, std::function<void()> body) {
  Start start{name, std::move(body)};
  // Without the flag the size would only be committed memory; the reservation is what bounds recursion.
  HANDLE thread = CreateThread(nullptr, stack_size, thread_main, &start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return fail_with(ThreadFailure{ThreadFailure::Kind::Spawn, last_error_text()});
  const DWORD waited = WaitForSingleObject(thread, INFINITE);
  // The reason is read before CloseHandle, which could change the last error.
  const std::string reason = waited == WAIT_OBJECT_0 ? "" : last_error_text();
  CloseHandle(thread);
  if (waited != WAIT_OBJECT_0) return fail_with(ThreadFailure{ThreadFailure::Kind::Join, reason});
  return {};
}

}  // namespace qw::platform
