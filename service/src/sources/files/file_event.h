#pragma once
// A file change as an event record. The message starts "File <word>: " and the path follows at once, so a
// reader can find the path's root by its prefix whatever comes after it (a process name is the process's own
// choice, a path may hold any text).

#include "sources/files/file_change.h"
#include "sources/files/process_attribution.h"
#include "store/records.h"

#include <cstdint>
#include <optional>
#include <string>

namespace service::sources::files {

inline constexpr const char* kPackageManagerSource = "package manager";

// Event types, as the demo and the console's search know them.
inline constexpr const char* kFileCreateType = "File Create";
inline constexpr const char* kFileDeleteType = "File Delete";
inline constexpr const char* kFileModifyType = "File Modify";
inline constexpr const char* kFileRenameType = "File Rename";

// method: "fanotify", "inotify" or "rescan"; the source reads "package manager" instead when one made it.
store::Event file_event(std::int64_t unix_ms, const std::string& hostname, const FileChange& change, const Actor& actor,
                        const std::string& method, const std::string& detail = "");

// The path a file event's message names (for a rename, the text from the old path on). Nothing for other events.
std::optional<std::string> file_event_path_text(const store::Event& event);

}  // namespace service::sources::files
