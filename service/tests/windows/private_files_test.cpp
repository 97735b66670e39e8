// The Windows forms of 0700 and 0600: what the service creates is private from its first moment, and a settings
// file others can read is refused.
#include "store/private_files.h"
#include "platform/private_file_reader.h"
#include "support/temporary_directory.h"

#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace service {
namespace {

// A summary of a file's DACL: whether it is protected from inheritance, and the allowed SIDs in
// string form.
struct AccessList {
  bool is_protected = false;
  std::vector<std::wstring> allowed;  // SIDs of the ACCESS_ALLOWED entries
};

// Reads the DACL with GetNamedSecurityInfoW. A failure is recorded with EXPECT, so the caller
// still gets a list, empty in that case.
AccessList access_list_of(const std::filesystem::path& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::wstring name = path.wstring();
  EXPECT_EQ(GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                  nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  AccessList list;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  list.is_protected = (control & SE_DACL_PROTECTED) != 0;
  // A null DACL yields no entries rather than a crash.
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    GetAce(dacl, i, &entry);
    // Deny entries and other kinds are skipped, so a SID listed here has been granted something.
    if (static_cast<ACE_HEADER*>(entry)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    wchar_t* text = nullptr;
    // SidStart is the start of the SID stored inside the entry itself.
    ConvertSidToStringSidW(&static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart, &text);
    list.allowed.emplace_back(text);
    LocalFree(text);
  }
  // The DACL points into the descriptor, so both are released by this one call. The SID strings
  // were already copied into the list.
  LocalFree(descriptor);
  return list;
}

// Replaces a file's DACL with the one described in SDDL, marked protected so that nothing is
// inherited from the folder. An ASSERT failure returns from this helper only, not from the calling
// test.
void set_access_list(const std::filesystem::path& path, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr));
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  // This DACL also lives inside the descriptor, which must stay allocated until
  // SetNamedSecurityInfoW has used it.
  GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  std::wstring name = path.wstring();
  ASSERT_EQ(SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  dacl, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  LocalFree(descriptor);
}

// Wine answers SetNamedSecurityInfo with success and keeps nothing (reads give back a list for Everyone); Windows
// keeps the list. What only a real machine can show is skipped elsewhere, and the README says how to check it there.
bool access_lists_are_kept(const std::filesystem::path& directory) {
  // The probe is written, given a protected list granting SYSTEM (S-1-5-18) full access and
  // nothing else, then read back. The file system keeps lists only if exactly that comes back.
  const auto probe = directory / "probe";
  { std::ofstream(probe) << "x"; }
  set_access_list(probe, L"D:P(A;;FA;;;SY)");
  const auto list = access_list_of(probe);
  return list.is_protected && list.allowed == std::vector<std::wstring>{L"S-1-5-18"};
}

TEST(PrivateFilesOnWindows, DirectoriesAndDatabaseGrantOnlySystemAdministratorsAndTheServiceAccount) {
  test_support::TemporaryDirectory temporary;
  if (!access_lists_are_kept(temporary.path())) GTEST_SKIP() << "this file system keeps no access lists (Wine)";
  const auto database = temporary.path() / "made" / "here" / "service.db";
  // Given the database's own path, the loop below expects both "made" and "here" to exist
  // afterwards.
  ASSERT_TRUE(store::make_private_directories(database.string()));
  ASSERT_TRUE(store::create_private_file_if_missing(database.string()));
  // The temporary directory itself is not checked, only the two folders and the file created by
  // the service.
  for (const auto& path : {database.parent_path().parent_path(), database.parent_path(), database}) {
    SCOPED_TRACE(path.string());
    const auto list = access_list_of(path);
    EXPECT_TRUE(list.is_protected) << "inherits from the folder above";
    for (const auto& sid : list.allowed) {
      EXPECT_NE(sid, L"S-1-1-0") << "Everyone";
      EXPECT_NE(sid, L"S-1-5-32-545") << "Users";
      EXPECT_NE(sid, L"S-1-5-11") << "Authenticated Users";
    }
    // S-1-5-18 is SYSTEM and S-1-5-32-544 is the built-in Administrators group.
    EXPECT_NE(std::find(list.allowed.begin(), list.allowed.end(), L"S-1-5-18"), list.allowed.end());
    EXPECT_NE(std::find(list.allowed.begin(), list.allowed.end(), L"S-1-5-32-544"), list.allowed.end());
  }
  // An existing database keeps its content.
  { std::ofstream(database, std::ios::binary) << "kept"; }
  // A second call on an existing file must succeed without truncating it.
  ASSERT_TRUE(store::create_private_file_if_missing(database.string()));
  std::ifstream in(database, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "kept");
}

TEST(PrivateFilesOnWindows, SettingsFileIsReadOnlyWhenNoOneElseMayReadIt) {
  test_support::TemporaryDirectory temporary;
  if (!access_lists_are_kept(temporary.path())) GTEST_SKIP() << "this file system keeps no access lists (Wine)";
  const auto settings = temporary.path() / "settings.json";
  { std::ofstream(settings) << "{}"; }
  struct Case {
    const wchar_t* sddl;
    bool accepted;
    const char* named;  // the account the refusal names
  };
  // The accepted list grants SYSTEM and Administrators only. Adding read for Everyone (WD) or
  // write for Users (BU) must be refused, and the refusal must name that SID.
  const Case cases[] = {
      {L"D:P(A;;FA;;;SY)(A;;FA;;;BA)", true, ""},
      {L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;WD)", false, "S-1-1-0"},
      {L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FW;;;BU)", false, "S-1-5-32-545"},
      // seeing the file's attributes gives nothing away
      {L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x80;;;WD)", true, ""},
  };
  for (const auto& c : cases) {
    // The wide SDDL is converted through std::filesystem::path so the trace can print it.
    SCOPED_TRACE(std::filesystem::path(c.sddl).string());
    set_access_list(settings, c.sddl);
    // Starts as true so the check below shows the reader actually set it.
    bool absent = true;
    const auto text = platform::read_private_file(settings.string(), true, absent);
    EXPECT_FALSE(absent);
    // ASSERT stops the loop at the first mismatch, printing the refusal message when there is one.
    ASSERT_EQ(text.ok(), c.accepted) << (text ? "" : text.error().message);
    if (c.accepted) {
      EXPECT_EQ(text.value(), "{}");
    } else {
      EXPECT_NE(text.error().message.find(c.named), std::string::npos) << text.error().message;
    }
  }
}

// Runs without the access-list probe, since only the file's absence matters here.
TEST(PrivateFilesOnWindows, MissingSettingsFileIsAnErrorOnlyWhenNamed) {
  test_support::TemporaryDirectory temporary;
  const auto path = (temporary.path() / "none.json").string();
  // Starts as false so that seeing true proves the reader set it.
  bool absent = false;
  EXPECT_TRUE(platform::read_private_file(path, false, absent));
  EXPECT_TRUE(absent);
  // The same missing file is an error once the second argument is true.
  EXPECT_FALSE(platform::read_private_file(path, true, absent));
}

}  // namespace
}  // namespace service
