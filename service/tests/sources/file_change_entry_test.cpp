// Other hosts' file-change entries: which count, and the event each becomes.

#include "sources/journal/file_change_entry.h"

#include <gtest/gtest.h>

namespace service::sources::journal {
namespace {

// Only entries from kServiceUnit count, and only with a known change kind and an absolute path.
// Renames and attribute changes become File Modify. The message leaves out the user, program or
// directory when they are empty.
TEST(ParseFileChange, EachChangeHasItsTypeAndOnlyTheServiceUnitsEntriesCount) {
  struct Case {
    FileChangeFields fields;
    // A null type means the entry must give no record, so its message text is never compared.
    const char* type;  // nullptr: not counted
    const char* message;
  };
  // The unit name is copied into a std::string once, so every row can use it in its fields.
  const std::string unit = kServiceUnit;
  const Case cases[] = {
      {{unit, "/etc/hosts", "created", "root", "vim", "/etc"},
       "File Create",
       "File created: /etc/hosts by root (vim) under /etc"},
      {{unit, "/etc/hosts", "deleted", "", "", ""}, "File Delete", "File deleted: /etc/hosts"},
      {{unit, "/usr/bin/ls", "modified", "root", "dpkg", "/usr/bin"},
       "File Modify",
       "File modified: /usr/bin/ls by root (dpkg) under /usr/bin"},
      {{unit, "/etc/shadow", "attributes", "", "chmod", ""},
       "File Modify",
       "File attributes changed: /etc/shadow (chmod)"},
      {{unit, "/etc/x", "renamed", "", "", ""}, "File Modify", "File renamed: /etc/x"},
      {{unit, "/etc/x", "exploded", "", "", ""}, nullptr, ""},
      {{unit, "relative/path", "created", "", "", ""}, nullptr, ""},
      {{unit, "", "created", "", "", ""}, nullptr, ""},
      {{"session-3.scope", "/etc/hosts", "deleted", "", "", ""}, nullptr, ""},
      {{"", "/etc/hosts", "deleted", "", "", ""}, nullptr, ""},
  };
  // The first mismatch in presence stops the test. The path and change kind are printed to name
  // the row.
  for (const auto& c : cases) {
    const auto record = parse_file_change(c.fields);
    ASSERT_EQ(record.has_value(), c.type != nullptr) << c.fields.path << " " << c.fields.change;
    if (!record) continue;
    EXPECT_EQ(record->type, c.type);
    EXPECT_EQ(record->message, c.message);
    // Severity is derived from the type: only File Delete is a warning, and every other counted
    // change is info.
    EXPECT_EQ(record->severity, record->type == "File Delete" ? "warning" : "info");
  }
}

}  // namespace
}  // namespace service::sources::journal
