#pragma once
// Who made a change, as far as the kernel tells: fanotify gives the pid of the process that made it, and its
// name and user are read from /proc at once. That read races the process: one that has already exited reads as
// unknown, and a recycled pid could name another process. Good enough to tell people apart, not evidence.

#include <optional>
#include <string>

namespace service::sources::files {

struct Actor {
  int pid = 0;
  std::string process;  // /proc/<pid>/comm; empty when unknown
  std::optional<unsigned> uid;
  std::string user;             // the uid's name, else the number; empty when unknown
  std::string package_manager;  // the package tool behind it (dpkg, apt, …), empty when none
};

// Names of the processes that install packages: dpkg, apt, apt-get, aptitude, unattended-upgrade (whose name
// the kernel cuts to "unattended-upgr"), packagekitd.
bool is_package_manager_process(const std::string& comm);

// The process and, walking up at most a few parents, a package tool behind it (dpkg runs tar, maintainer
// scripts, ldconfig). proc_root is "/proc" except in tests.
Actor attribute_process(int pid, const std::string& proc_root = "/proc");

// Whether a process holds dpkg's lock now: changes seen meanwhile without a pid are likely the package manager's.
bool dpkg_lock_held(const std::string& lock_path = "/var/lib/dpkg/lock");

std::string user_name(unsigned uid);

}  // namespace service::sources::files
