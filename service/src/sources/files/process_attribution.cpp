/*
 * Tells who made a change from /proc under a given root: the pid's process name, real user id and
 * user name, and whether it or one of a few ancestors is a package manager. dpkg_lock_held probes
 * a lock file for a write lock another holder keeps.
 */
#include "sources/files/process_attribution.h"

#include "platform/local_accounts.h"
#include "text/utf8_cut.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <sstream>
#include <vector>

namespace service::sources::files {
namespace {

// Parents looked at beyond the process itself; the climb stops early at pid 1, or at a parent
// whose status cannot be read.
constexpr int kParentsLookedAt = 4;

std::string first_line(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

struct ProcStatus {
  std::optional<unsigned> uid;
  int parent = 0;
};

ProcStatus read_status(const std::string& directory) {
  ProcStatus status;
  std::ifstream file(directory + "/status");
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (key == "Uid:") {
      // The first Uid: field is the real user id; the effective, saved and filesystem ids follow
      // it.
      unsigned real = 0;
      if (fields >> real) status.uid = real;
    } else if (key == "PPid:") {
      // A status that is missing or unreadable leaves parent at 0, which ends the climb in
      // attribute_process.
      fields >> status.parent;
    }
  }
  return status;
}

}  // namespace

bool is_package_manager_process(const std::string& comm) {
  static const std::array<const char*, 8> kNames{"dpkg",     "apt",         "apt-get",  "aptitude", "unattended-upgr",
                                                 "dpkg-deb", "packagekitd", "apt-check"};
  for (const auto* name : kNames) {
    if (comm == name) return true;
  }
  return false;
}

std::string user_name(unsigned uid) { return platform::local_user_name(uid).value_or(std::to_string(uid)); }

Actor attribute_process(int pid, const std::string& proc_root) {
  Actor actor;
  actor.pid = pid;
  if (pid <= 0) return actor;
  const std::string directory = proc_root + "/" + std::to_string(pid);
  // The kernel keeps 15 bytes of a name, even when that splits a character.
  actor.process = text::without_partial_character(first_line(directory + "/comm"));
  const auto status = read_status(directory);
  actor.uid = status.uid;
  if (actor.uid) actor.user = user_name(*actor.uid);
  if (is_package_manager_process(actor.process)) {
    actor.package_manager = actor.process;
    return actor;
  }
  int parent = status.parent;
  // For pid → sh → apt, step 0 reads sh and step 1 finds apt.
  for (int step = 0; step < kParentsLookedAt && parent > 1; ++step) {
    const std::string parent_directory = proc_root + "/" + std::to_string(parent);
    const auto comm = first_line(parent_directory + "/comm");
    if (is_package_manager_process(comm)) {
      actor.package_manager = comm;
      break;
    }
    parent = read_status(parent_directory).parent;
  }
  return actor;
}

bool dpkg_lock_held(const std::string& lock_path) {
  const int fd = ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  // F_OFD_GETLK asks whether a write lock over the whole file could be placed; l_type comes back
  // F_UNLCK when nothing would block it. A lock file that cannot be opened counts as not held.
  const bool held = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

}  // namespace service::sources::files
