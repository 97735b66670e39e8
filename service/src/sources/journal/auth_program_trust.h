#pragma once
// Which journal entries speak for sshd, sudo, su and login: decided by the fields journald fills in itself, never by
// what the sender wrote.
//
// Threat model: any local user can write entries with any MESSAGE and SYSLOG_IDENTIFIER (logger -t sshd), name a
// program of their own "sshd" (which sets _COMM), run a copy of sshd from their home, and run the real sudo and su
// (whose lines then carry the user's _UID and land in the user's own journal file). They cannot choose _EXE, which
// journald reads from /proc/PID/exe, nor _UID. So an entry counts when _EXE is one of the programs' installed paths
// and _COMM is that program's name; on this machine the path must also be a root-owned file nobody else may write.
// sshd's lines come from its privileged monitor: an sshd a user starts runs under their uid and could report any
// address it is reached from, so sshd needs _UID 0. sudo and su run setuid under the caller's uid; the line must then
// name that caller (names_its_caller), so a look-alike under a user's uid can only speak about that user.
// Entries of other hosts carry their sender's trusted fields; their files cannot be checked from here.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace service::sources::journal {

// Fields that journald sets itself, and the sender's facility, checked only beside them.
struct TrustedFields {
  std::string exe;              // _EXE
  std::string comm;             // _COMM
  std::string uid;              // _UID
  std::string syslog_facility;  // SYSLOG_FACILITY
};

enum class AuthProgram { sshd, sudo, su, login };

// The installed paths of every program above, as _EXE gives them: what the journal query matches on.
const std::vector<std::string>& auth_program_paths();

// Whether a path is a system file no user can have put there or changed; null for entries of other hosts.
using IsSystemFile = std::function<bool(const std::string& path)>;

std::optional<AuthProgram> trusted_auth_program(const TrustedFields& fields, const IsSystemFile* is_system_file);

// The user name a uid has on this machine, if any; null for entries of other hosts, whose accounts are unknown here.
using UserNameOf = std::function<std::optional<std::string>(const std::string& uid)>;

// Whether a line of a program that ran under uid may name named_user as the one acting: always under root's uid;
// under another uid only sudo's and su's lines, and only about that uid's own user (on this machine).
bool names_its_caller(AuthProgram program, const std::string& uid, const std::string& named_user,
                      const UserNameOf* name_of);

}  // namespace service::sources::journal
