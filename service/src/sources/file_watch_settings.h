#pragma once
// The "files" section of the service's settings: which trees are watched for changes, and how.

#include <qw/result.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace service::sources {

enum class WatchMethod { automatic, fanotify, inotify };

inline const std::vector<std::string> kDefaultWatchedRoots{"/etc", "/usr/bin", "/usr/sbin", "/usr/local/bin"};

struct FileWatchSettings {
  bool enabled = true;
  bool default_roots = true;        // watch kDefaultWatchedRoots as well as `roots`
  std::vector<std::string> roots;   // absolute paths, added to the defaults
  std::vector<std::string> ignore;  // globs over the full path (fnmatch, '*' crosses '/')
  int rescan_seconds = 3600;
  WatchMethod method = WatchMethod::automatic;
  bool journal_entries = false;  // also write each change to the journal as a structured entry

  // The defaults (when asked for) and the extra roots, without duplicates.
  std::vector<std::string> all_roots() const;
};

qw::Result<FileWatchSettings> parse_file_watch_settings(const nlohmann::json& section);
std::string file_watch_settings_help();

}  // namespace service::sources
