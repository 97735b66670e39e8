/*
 * Decides from journald's own fields whether an entry comes from sshd, sudo, su or login. _EXE
 * must be one of the installed paths in kInstalls and _COMM must be that program's name; uid, file
 * and facility checks follow. names_its_caller then limits which user a non-root line may name.
 */
#include "sources/journal/auth_program_trust.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace service::sources::journal {
namespace {

struct ProgramInstall {
  AuthProgram program;
  std::string_view path;
};

// Debian and its relatives, Fedora and its relatives, with and without a merged /usr; OpenSSH 9.8 and later
// split sshd into sshd-session and sshd-auth.
constexpr std::array<ProgramInstall, 14> kInstalls{{
    {AuthProgram::sshd, "/usr/sbin/sshd"},
    {AuthProgram::sshd, "/sbin/sshd"},
    {AuthProgram::sshd, "/usr/lib/openssh/sshd-session"},
    {AuthProgram::sshd, "/usr/lib/openssh/sshd-auth"},
    {AuthProgram::sshd, "/usr/libexec/openssh/sshd-session"},
    {AuthProgram::sshd, "/usr/libexec/openssh/sshd-auth"},
    {AuthProgram::sshd, "/usr/libexec/sshd-session"},
    {AuthProgram::sshd, "/usr/libexec/sshd-auth"},
    {AuthProgram::sudo, "/usr/bin/sudo"},
    {AuthProgram::sudo, "/bin/sudo"},
    {AuthProgram::su, "/usr/bin/su"},
    {AuthProgram::su, "/bin/su"},
    {AuthProgram::login, "/usr/bin/login"},
    {AuthProgram::login, "/bin/login"},
}};

// sshd's three names match any of its installed paths; an exe and a comm of different programs
// never pass.
bool comm_names(AuthProgram program, const std::string& comm) {
  switch (program) {
    case AuthProgram::sshd:
      return comm == "sshd" || comm == "sshd-session" || comm == "sshd-auth";
    case AuthProgram::sudo:
      return comm == "sudo";
    case AuthProgram::su:
      return comm == "su";
    case AuthProgram::login:
      return comm == "login";
  }
  return false;
}

}  // namespace

const std::vector<std::string>& auth_program_paths() {
  // Built once, on the first call, from kInstalls in its order; later calls return the same
  // vector.
  static const std::vector<std::string> paths = [] {
    std::vector<std::string> all;
    for (const auto& install : kInstalls) all.emplace_back(install.path);
    return all;
  }();
  return paths;
}

std::optional<AuthProgram> trusted_auth_program(const TrustedFields& fields, const IsSystemFile* is_system_file) {
  const auto install = std::find_if(kInstalls.begin(), kInstalls.end(),
                                    [&](const ProgramInstall& candidate) { return candidate.path == fields.exe; });
  // The exe must equal an installed path exactly, so "/usr/sbin/sshd" with _COMM "sudo" is
  // refused.
  if (install == kInstalls.end() || !comm_names(install->program, fields.comm)) return std::nullopt;
  if (fields.uid.empty()) return std::nullopt;
  // When no check is given, as for other hosts' entries, the file test is skipped.
  if (is_system_file != nullptr && !(*is_system_file)(fields.exe)) return std::nullopt;
  if (install->program == AuthProgram::sshd) {
    // sshd needs root's uid and is not held to a facility.
    if (fields.uid != "0") return std::nullopt;
    return AuthProgram::sshd;
  }
  // sudo, su and login log to the auth facilities; anything else from them is not about authentication.
  if (fields.syslog_facility != "4" && fields.syslog_facility != "10") return std::nullopt;
  // login, like sshd, must run as root; sudo and su may run under any uid.
  if (install->program == AuthProgram::login && fields.uid != "0") return std::nullopt;
  return install->program;
}

bool names_its_caller(AuthProgram program, const std::string& uid, const std::string& named_user,
                      const UserNameOf* name_of) {
  // Root's lines may name anyone, as may lines of other hosts. Otherwise only sudo and su qualify:
  // under uid 1000 named "alice", a line naming "bob" is refused, and so is any line whose uid has
  // no name.
  if (uid == "0" || name_of == nullptr) return true;
  if (program != AuthProgram::sudo && program != AuthProgram::su) return false;
  const auto caller = (*name_of)(uid);
  return caller && *caller == named_user;
}

}  // namespace service::sources::journal
