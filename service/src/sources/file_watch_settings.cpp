/*
 * Turns the "files" section of the settings into FileWatchSettings and gives the help text for its
 * keys. parse_file_watch_settings reads every key through one SectionReader under the path
 * "files", so a bad value is reported by its key path, and finish() then refuses any member no
 * call asked for.
 */
#include "sources/file_watch_settings.h"

#include "settings/settings_reading.h"

#include <algorithm>

namespace service::sources {

// The defaults come first, in kDefaultWatchedRoots order, then each extra root in the order given
// unless already listed. For example, roots ["/opt", "/etc", "/opt"] with defaults on give /etc,
// /usr/bin, /usr/sbin, /usr/local/bin, /opt. The match is on exact text, so "/etc/" is kept beside
// "/etc".
std::vector<std::string> FileWatchSettings::all_roots() const {
  std::vector<std::string> all;
  if (default_roots) all = kDefaultWatchedRoots;
  for (const auto& root : roots) {
    if (std::find(all.begin(), all.end(), root) == all.end()) all.push_back(root);
  }
  return all;
}

qw::Result<FileWatchSettings> parse_file_watch_settings(const nlohmann::json& section) {
  using namespace settings;
  FileWatchSettings out;
  SectionReader reader("files", section);
  reader.boolean("enabled", out.enabled);
  reader.boolean("defaultRoots", out.default_roots);
  reader.absolute_paths("roots", out.roots);
  reader.texts("ignore", out.ignore);
  reader.whole_number("rescanSeconds", out.rescan_seconds, 60, 86400);
  // method is read as text and mapped afterwards. choice refuses any other word, and anything but
  // "fanotify" or "inotify" ends as automatic.
  std::string method = "auto";
  reader.choice("method", method, {"auto", "fanotify", "inotify"});
  out.method = method == "fanotify"  ? WatchMethod::fanotify
               : method == "inotify" ? WatchMethod::inotify
                                     : WatchMethod::automatic;
  reader.boolean("journalEntries", out.journal_entries);
  // finish reports the first problem from any read above, or a member none of them named, with its
  // key path already in the message.
  if (auto done = reader.finish(); !done) return qw::fail(done.error().message);
  return out;
}

std::string file_watch_settings_help() {
  return R"(  files.enabled         true: watch files for changes (default true)
  files.defaultRoots    true: watch /etc, /usr/bin, /usr/sbin and /usr/local/bin (default true)
  files.roots           more directories to watch, absolute paths (default [])
  files.ignore          glob patterns of paths whose changes are not recorded, e.g. "/etc/*.swp" (default [])
  files.rescanSeconds   seconds between rescans against the baseline, 60 to 86400 (default 3600)
  files.method          "auto" (fanotify, else inotify), "fanotify" or "inotify" (default "auto")
  files.journalEntries  true: also write each change to the journal with MESSAGE_ID
                        b2c8f0e45a1d4e7a9c3f6d8e1a2b4c70, for a watching host to collect (default false)
)";
}

}  // namespace service::sources
