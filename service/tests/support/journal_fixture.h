#pragma once
// Journal files made at test time: entries written as journal export text and turned into a real journal file by
// systemd-journal-remote, the same program that writes other hosts' journals on a watching host.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace service::test_support {

using JournalFields = std::map<std::string, std::string>;

// An sshd entry as journald records it on a host: the installed program (sshd-session from OpenSSH 9.8 on) as
// root's process, the auth facility.
JournalFields sshd_entry(const std::string& hostname, const std::string& message, std::int64_t realtime_us,
                         const std::string& comm = "sshd");

// Writes the entries into path (which must end in ".journal"), in order; realtime and monotonic times, boot id and
// a cursor are filled in where missing. Throws when systemd-journal-remote fails.
void write_journal_file(const std::string& path, const std::vector<JournalFields>& entries);

std::int64_t now_us();

}  // namespace service::test_support
