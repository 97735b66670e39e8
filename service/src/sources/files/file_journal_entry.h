#pragma once
// A file change written to the local journal as a structured entry, so that a watching host collecting this
// host's journal (systemd-journal-upload → systemd-journal-remote) records it as if it had seen it itself.

#include "sources/files/file_change.h"
#include "sources/files/process_attribution.h"

#include <qw/result.h>

#include <string>
#include <utility>
#include <vector>

namespace service::sources::files {

inline constexpr const char* kFileChangeMessageId = "b2c8f0e45a1d4e7a9c3f6d8e1a2b4c70";

// The entry's fields, NAME=value, in the order they are sent (a pure function, for tests).
std::vector<std::string> file_change_journal_fields(const FileChange& change, const Actor& actor,
                                                    const std::string& root);

qw::Status write_file_change_to_journal(const FileChange& change, const Actor& actor, const std::string& root);

}  // namespace service::sources::files
