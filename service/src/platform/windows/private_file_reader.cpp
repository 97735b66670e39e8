/*
 * Reads the settings file on Windows after checking, through the open handle, that it is an
 * ordinary disk file whose access list gives read or change rights only to SYSTEM, Administrators,
 * the file's owner and this process's account, and that it is at most 1 MiB. The check walks the
 * allow entries of the DACL that GetSecurityInfo returns. As on Linux, a missing default file is
 * absent, not an error.
 */
#include "platform/private_file_reader.h"

#include "platform/windows/private_acl.h"

#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <filesystem>
#include <memory>

namespace service::platform {
namespace {

// 1 << 20 bytes is the 1 MiB the message names; it also keeps the DWORD read length in range.
constexpr LONGLONG kLargestSettingsFile = 1 << 20;

// Rights that let an account read the file or change what it says (or who may).
constexpr ACCESS_MASK kReadOrChange = FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER |
                                      DELETE | GENERIC_READ | GENERIC_WRITE | GENERIC_ALL;

// Gives the SID's "S-1-..." string form for messages, or a plain phrase when conversion fails.
std::string sid_text(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return "an unknown account";
  const std::filesystem::path as_path(text);  // UTF-16 to UTF-8 through the library
  LocalFree(text);
  return as_path.string();
}

// A null owner or self is skipped, so only the well-known SIDs and those present can match.
bool is_trusted(PSID sid, PSID owner, PSID self) {
  if (IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) return true;
  return (owner != nullptr && EqualSid(sid, owner)) || (self != nullptr && EqualSid(sid, self));
}

// The account this process runs as, held in buffer.
PSID own_sid(std::unique_ptr<unsigned char[]>& buffer) {
  // The returned SID points into buffer, so the caller must keep buffer alive while using it.
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD size = 0;
  // A call with no buffer fails and reports the size TokenUser needs.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  buffer = std::make_unique<unsigned char[]>(size);
  const bool got = GetTokenInformation(token, TokenUser, buffer.get(), size, &size);
  CloseHandle(token);
  return got ? reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid : nullptr;
}

// Refuses a file whose access list lets anyone but SYSTEM, Administrators, its owner and this account read or
// change it. No access list at all is full access for everyone.
qw::Status check_access_list(HANDLE file, const std::string& path) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // owner and dacl point into descriptor, which the guard frees only at return, after the loop.
  const DWORD status = GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                       &owner, nullptr, &dacl, nullptr, &descriptor);
  if (status != ERROR_SUCCESS) return qw::fail("settings: " + path + ": " + system_error_text(status));
  std::unique_ptr<void, decltype(&LocalFree)> descriptor_guard(descriptor, LocalFree);
  const std::string advice = "; allow only SYSTEM, Administrators and the file's owner (icacls)";
  // A null DACL grants everyone every right, so it is refused outright.
  if (dacl == nullptr) return qw::fail("settings: " + path + ": open to everyone" + advice);
  std::unique_ptr<unsigned char[]> self_buffer;
  // If the token cannot be read, self is null and this account gets no exemption unless it owns
  // the file.
  PSID self = own_sid(self_buffer);
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    // An entry that cannot be fetched is skipped.
    if (!GetAce(dacl, i, &entry)) continue;
    const auto* header = static_cast<ACE_HEADER*>(entry);
    // Only allow entries that apply to the file itself count; inherit-only entries affect objects
    // created below, not this one.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    // For example, an entry that gives an untrusted account GENERIC_READ fails here, and the
    // message names that account's SID.
    if ((allowed->Mask & kReadOrChange) != 0 && !is_trusted(sid, owner, self)) {
      return qw::fail("settings: " + path + ": readable or writable by " + sid_text(sid) + advice);
    }
  }
  return {};
}

}  // namespace

qw::Result<std::string> read_private_file(const std::string& path, bool path_was_given, bool& absent) {
  absent = false;
  const std::wstring name = std::filesystem::path(path).wstring();
  // READ_CONTROL lets GetSecurityInfo read the owner and DACL through this handle; FILE_SHARE_READ
  // keeps writers out while it is open.
  HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // A missing folder on the path counts as absent too, but only for the default path.
    if ((code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) && !path_was_given) {
      absent = true;
      return std::string();
    }
    return qw::fail("settings: " + path + ": " + system_error_text(code));
  }
  std::unique_ptr<void, decltype(&CloseHandle)> file_guard(file, CloseHandle);
  BY_HANDLE_FILE_INFORMATION info{};
  // FILE_TYPE_DISK rules out pipes and character devices; the attribute test rules out
  // directories.
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return qw::fail("settings: " + path + ": not a regular file");
  }
  // The access list is checked before the size or any content is read.
  if (auto checked = check_access_list(file, path); !checked) return qw::fail(checked.error().message);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) return qw::fail("settings: " + path + ": " + system_error_text(GetLastError()));
  if (size.QuadPart > kLargestSettingsFile) return qw::fail("settings: " + path + ": larger than 1 MiB");
  std::string text(static_cast<std::size_t>(size.QuadPart), '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD got = 0;
    if (!ReadFile(file, text.data() + done, static_cast<DWORD>(text.size() - done), &got, nullptr)) {
      return qw::fail("settings: " + path + ": " + system_error_text(GetLastError()));
    }
    // Zero bytes before the stated size means the file shrank after GetFileSizeEx.
    if (got == 0) return qw::fail("settings: " + path + ": shorter than stated");
    done += got;
  }
  return text;
}

}  // namespace service::platform
