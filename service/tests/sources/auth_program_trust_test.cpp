// Which entries speak for sshd, sudo, su and login: the fields journald sets, and this machine's files and accounts.

#include "sources/journal/auth_program_trust.h"
#include "sources/journal/this_machine_checks.h"
#include "support/temporary_directory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <fstream>

namespace service::sources::journal {
namespace {

// An entry counts only when its path, its name, its uid and, where given, its facility all fit one
// program. sshd and login must run as uid 0, while sudo and su may run under the caller's uid.
// sudo is refused on facility "3", and a missing facility is accepted for sshd.
TEST(TrustedAuthProgram, TheInstalledProgramUnderItsOwnNameAndUidWhateverTheSenderCallsItself) {
  // One row per entry: a label for failure output, the fields taken from the entry, and the
  // program it must be taken for.
  struct Case {
    const char* what;
    TrustedFields fields;
    std::optional<AuthProgram> expected;
  };
  const Case cases[] = {
      {"sshd", {"/usr/sbin/sshd", "sshd", "0", "4"}, AuthProgram::sshd},
      {"sshd without a facility", {"/usr/sbin/sshd", "sshd", "0", ""}, AuthProgram::sshd},
      {"OpenSSH 9.8's session", {"/usr/lib/openssh/sshd-session", "sshd-session", "0", "4"}, AuthProgram::sshd},
      {"Fedora's session", {"/usr/libexec/openssh/sshd-session", "sshd-session", "0", "4"}, AuthProgram::sshd},
      {"logger -t sshd", {"/usr/bin/logger", "logger", "1000", "4"}, std::nullopt},
      {"logger -t sshd by root", {"/usr/bin/logger", "logger", "0", "4"}, std::nullopt},
      {"a copy of sshd in a home", {"/home/eve/sshd", "sshd", "0", "4"}, std::nullopt},
      {"a program of a user's named sshd", {"/home/eve/a.out", "sshd", "1000", "4"}, std::nullopt},
      {"the real sshd started by a user", {"/usr/sbin/sshd", "sshd", "1000", "4"}, std::nullopt},
      {"sshd's path under another name", {"/usr/sbin/sshd", "bash", "0", "4"}, std::nullopt},
      {"no _EXE (native protocol, identifier sshd)", {"", "sshd", "0", "4"}, std::nullopt},
      {"no _UID", {"/usr/sbin/sshd", "sshd", "", "4"}, std::nullopt},
      {"sudo as root", {"/usr/bin/sudo", "sudo", "0", "10"}, AuthProgram::sudo},
      {"sudo under its caller's uid", {"/usr/bin/sudo", "sudo", "1500", "10"}, AuthProgram::sudo},
      {"sudo on another facility", {"/usr/bin/sudo", "sudo", "0", "3"}, std::nullopt},
      {"a copy of sudo in /tmp", {"/tmp/sudo", "sudo", "1500", "10"}, std::nullopt},
      {"su under its caller's uid", {"/usr/bin/su", "su", "1500", "4"}, AuthProgram::su},
      {"su outside a merged /usr", {"/bin/su", "su", "1500", "4"}, AuthProgram::su},
      {"su's path with sudo's name", {"/usr/bin/su", "sudo", "1500", "10"}, std::nullopt},
      {"login", {"/usr/bin/login", "login", "0", "10"}, AuthProgram::login},
      {"login under a user's uid", {"/usr/bin/login", "login", "1000", "10"}, std::nullopt},
      {"cron", {"/usr/sbin/cron", "cron", "0", "10"}, std::nullopt},
  };
  // A null system-file check leaves the on-disk test out, so this table judges the entry's fields
  // alone.
  for (const auto& c : cases) EXPECT_EQ(trusted_auth_program(c.fields, nullptr), c.expected) << c.what;

  // On this machine the path must also be a system file.
  const IsSystemFile nothing_is = [](const std::string&) { return false; };
  // These two checks answer the same for every path, to show that the file check alone decides
  // between the two results.
  const IsSystemFile all_are = [](const std::string&) { return true; };
  const TrustedFields sshd{"/usr/sbin/sshd", "sshd", "0", "4"};
  // The fields that were accepted above are refused once the file check says no.
  EXPECT_EQ(trusted_auth_program(sshd, &nothing_is), std::nullopt);
  EXPECT_EQ(trusted_auth_program(sshd, &all_are), AuthProgram::sshd);
}

// The lookup maps only "1500" to a name; any other uid is unknown to it.
TEST(TrustedAuthProgram, UnderAUsersUidALineSpeaksOnlyAboutThatUser) {
  const UserNameOf names = [](const std::string& uid) -> std::optional<std::string> {
    if (uid == "1500") return "qwtest";
    return std::nullopt;
  };
  // A non-root sudo or su line counts only if the name it gives is the account of its own uid.
  EXPECT_TRUE(names_its_caller(AuthProgram::sudo, "1500", "qwtest", &names));
  EXPECT_FALSE(names_its_caller(AuthProgram::sudo, "1500", "root", &names)) << "a look-alike speaking for another";
  // An unknown uid cannot be matched, so the line is refused.
  EXPECT_FALSE(names_its_caller(AuthProgram::su, "1501", "qwtest", &names)) << "a uid this machine does not know";
  // Under uid 0 any name is accepted.
  EXPECT_TRUE(names_its_caller(AuthProgram::su, "0", "anyone", &names)) << "root's process names whom it likes";
  // sshd is refused under a non-root uid whatever the name.
  EXPECT_FALSE(names_its_caller(AuthProgram::sshd, "1500", "qwtest", &names));
  // Without a lookup, the name cannot be compared and the line is accepted.
  EXPECT_TRUE(names_its_caller(AuthProgram::sudo, "1500", "root", nullptr)) << "another host's accounts are unknown";
}

// These checks run against the real filesystem and account database of the machine running the
// test.
TEST(ThisMachineChecks, OnlyRootsClosedFilesInRootsClosedDirectoriesAndKnownUids) {
  // A regular file is accepted; a directory and a missing path are refused.
  ThisMachineChecks checks;
  EXPECT_TRUE(checks.is_system_file("/usr/bin/env"));
  EXPECT_FALSE(checks.is_system_file("/usr/bin")) << "a directory";
  EXPECT_FALSE(checks.is_system_file("/usr/bin/does-not-exist"));
  std::error_code error;
  // The symlink case is tested only where /bin/sh is a link on this machine.
  if (std::filesystem::is_symlink("/bin/sh", error)) EXPECT_FALSE(checks.is_system_file("/bin/sh")) << "a link";

  // A file root owns, in a directory anyone may write (under /tmp): someone else could have put it there.
  test_support::TemporaryDirectory directory;
  const auto copy = directory.file("sshd");
  std::ofstream(copy) << "#!/bin/sh\n";
  chmod(copy.c_str(), 0755);
  // The directory itself is made 0755, so the refusal below rests on the writable directory above
  // it (under /tmp).
  chmod(directory.path().c_str(), 0755);
  EXPECT_FALSE(checks.is_system_file(copy));

  // uid text maps to an account name. A number with no account, text in hex form, and empty text
  // all give no name.
  EXPECT_EQ(checks.user_name("0"), "root");
  EXPECT_EQ(checks.user_name("4000000000"), std::nullopt);
  EXPECT_EQ(checks.user_name("0x0"), std::nullopt);
  EXPECT_EQ(checks.user_name(""), std::nullopt);
}

}  // namespace
}  // namespace service::sources::journal
