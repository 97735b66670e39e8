#pragma once
// What a file change did, beside its event: the path's state before and after (permission bits, size, owner,
// group, content hash) from the baseline and the disk, and who did it where the kernel said. Carried as a JSON
// object text; empty when nothing is known.

#include "sources/files/file_state.h"
#include "sources/files/process_attribution.h"

#include <string>

namespace service::sources::files {

// before: the baseline's row (none for a new path); after: what is on disk now (none once deleted).
std::string change_details(const FileState* before, const FileState* after, const Actor& actor);

std::string group_name(unsigned gid);

}  // namespace service::sources::files
