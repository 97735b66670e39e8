/*
 * Builds sshd journal fields and turns lists of field maps into real journal files. Each entry
 * goes as export text (NAME=value lines, a blank line after each entry) into a side file, which
 * JOURNAL_REMOTE converts into path. Realtime, monotonic and boot id fields the caller left out
 * are filled in first.
 */
#include "support/journal_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace service::test_support {

JournalFields sshd_entry(const std::string& hostname, const std::string& message, std::int64_t realtime_us,
                         const std::string& comm) {
  return {{"_HOSTNAME", hostname},
          {"_EXE", comm == "sshd" ? "/usr/sbin/sshd" : "/usr/lib/openssh/" + comm},
          {"_COMM", comm},
          {"_UID", "0"},
          {"_SYSTEMD_UNIT", "ssh.service"},
          {"SYSLOG_FACILITY", "4"},
          {"SYSLOG_IDENTIFIER", "sshd"},
          {"MESSAGE", message},
          {"_PID", "812"},
          {"__REALTIME_TIMESTAMP", std::to_string(realtime_us)}};
}

std::int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void write_journal_file(const std::string& path, const std::vector<JournalFields>& entries) {
  const std::string export_path = path + ".export";
  {
    std::ofstream out(export_path, std::ios::binary);
    for (const auto& fields : entries) {
      auto complete = fields;
      // try_emplace keeps what the caller set. The monotonic time is the realtime minus a fixed
      // offset, floored at 1: a realtime of 1,700,000,000,000,500 gives 500, and any realtime at
      // or below the offset gives 1.
      complete.try_emplace("__REALTIME_TIMESTAMP", std::to_string(now_us()));
      // One boot of one clock: the monotonic time moves with the real time, as on a host.
      const auto realtime = std::stoll(complete["__REALTIME_TIMESTAMP"]);
      // An entry stamped before that boot (a host's clock set back) still gets a monotonic time.
      complete.try_emplace("__MONOTONIC_TIMESTAMP", std::to_string(std::max(realtime - 1'700'000'000'000'000LL, 1LL)));
      complete.try_emplace("_BOOT_ID", "4f1d0c7a9b2e4d38a6c5e1f2a3b4c5d6");
      for (const auto& [name, value] : complete) out << name << '=' << value << '\n';
      out << '\n';
    }
  }
  const std::string command =
      std::string(JOURNAL_REMOTE) + " --output='" + path + "' '" + export_path + "' >/dev/null 2>'" + path + ".log'";
  // A nonzero status from system throws before the export file is removed; the converter's stderr
  // is in path.log.
  if (std::system(command.c_str()) != 0) throw std::runtime_error("systemd-journal-remote failed for " + path);
  std::remove(export_path.c_str());
}

}  // namespace service::test_support
