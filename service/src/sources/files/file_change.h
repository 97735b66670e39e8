#pragma once
// One change the kernel (or a rescan) reported under a watched root.

#include <string>

namespace service::sources::files {

enum class ChangeKind { created, deleted, modified, attributes, renamed };

// The word the journal entries and messages use: created, deleted, modified, attributes, renamed.
const char* change_word(ChangeKind kind);

struct FileChange {
  ChangeKind kind = ChangeKind::modified;
  std::string path;      // for renamed: the old path
  std::string new_path;  // renamed only
  bool directory = false;
  int pid = 0;  // 0: the kernel did not say (inotify, rescans)
};

}  // namespace service::sources::files
