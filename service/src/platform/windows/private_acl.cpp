/*
 * Builds and applies the private access list that private_acl.h describes for Windows files and
 * directories. private_descriptor writes the list in SDDL around this process's own account SID
 * and converts it into a descriptor freed with LocalFree. make_private takes the list out of such
 * a descriptor and sets it, protected, on a path that already exists. error_text turns Win32 codes
 * into messages for every failure here and, through system_error_text, for other files.
 */
#include "platform/windows/private_acl.h"

#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <memory>
#include <string>

namespace service::platform {
namespace {

// The result reads "<system text> (error N)", or only "error N" when FormatMessage has no text for
// the code.
std::string error_text(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = "error " + std::to_string(code);
  if (length > 0) {
    std::wstring wide(text, length);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L'.')) wide.pop_back();
    // The first call only measures the UTF-8 length; the second fills a string of that size.
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), narrow.data(), size, nullptr, nullptr);
    out = narrow + " (" + out + ")";
  }
  LocalFree(text);
  return out;
}

// The SID of the account this process runs as, in its string form.
qw::Result<std::wstring> own_account_sid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return qw::fail(error_text(GetLastError()));
  std::unique_ptr<void, decltype(&CloseHandle)> token_guard(token, CloseHandle);
  DWORD size = 0;
  // With no buffer this call fails by design and reports the size that TokenUser needs.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  auto buffer = std::make_unique<unsigned char[]>(size);
  if (!GetTokenInformation(token, TokenUser, buffer.get(), size, &size)) return qw::fail(error_text(GetLastError()));
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &text)) {
    return qw::fail(error_text(GetLastError()));
  }
  std::wstring sid(text);
  LocalFree(text);
  return sid;
}

}  // namespace

qw::Result<SecurityDescriptor> private_descriptor(bool directory) {
  auto account = own_account_sid();
  if (!account) return qw::fail(account.error().message);
  // OICI makes each entry inherited by files and subdirectories made inside a directory; a file's
  // entries carry no flags.
  const std::wstring inherit = directory ? L"OICI" : L"";
  // "D:P" is a protected DACL, and each "(A;...;FA;;;X)" entry allows full file access to X: SY is
  // SYSTEM, BA is Administrators, and the last is this process's account.
  const std::wstring sddl =
      L"D:P(A;" + inherit + L";FA;;;SY)(A;" + inherit + L";FA;;;BA)(A;" + inherit + L";FA;;;" + account.value() + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return qw::fail(error_text(GetLastError()));
  }
  // The descriptor came from LocalAlloc inside the conversion, so the deleter is LocalFree.
  return SecurityDescriptor(descriptor, [](void* held) { LocalFree(held); });
}

qw::Status make_private(const std::filesystem::path& path, bool directory) {
  auto descriptor = private_descriptor(directory);
  if (!descriptor) return qw::fail("cannot make " + path.string() + " private: " + descriptor.error().message);
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  // The DACL points into the descriptor, which must stay alive until SetNamedSecurityInfoW
  // returns.
  GetSecurityDescriptorDacl(descriptor.value().get(), &present, &dacl, &defaulted);
  std::wstring name = path.wstring();
  // PROTECTED_DACL_SECURITY_INFORMATION drops inherited entries, so only the three allowed
  // accounts keep access.
  const DWORD status = SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                             DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                             nullptr, dacl, nullptr);
  if (status != ERROR_SUCCESS) return qw::fail("cannot make " + path.string() + " private: " + error_text(status));
  return {};
}

std::string system_error_text(unsigned long code) { return error_text(code); }

}  // namespace service::platform
