// A file change as an event record and as a journal entry.

#include "sources/files/file_event.h"
#include "detect/measure.h"
#include "sources/files/file_journal_entry.h"
#include "text/utf8_cut.h"

#include <gtest/gtest.h>

using namespace service;
using namespace service::sources::files;

TEST(FileEvent, TypesSeveritiesAndThePathStayReadableWhateverTheProcessCallsItself) {
  // The fields run in this order: pid, process name, uid, user and a package tool's name. The
  // messages below show the first four as "by NAME (pid P, uid U)", and the fifth as a "[package
  // manager: ...]" suffix.
  Actor editor{4242, "vim", 1000u, "alice", ""};
  Actor dpkg{77, "dpkg", 0u, "root", "dpkg"};
  // This process name imitates message text. It is used to check that the path cannot be pushed
  // out of first place in the message.
  Actor hostile{5, ": /usr/bin/x by", 0u, "root", ""};
  struct Case {
    FileChange change;
    Actor actor;
    const char* type;
    const char* severity;
    const char* source;
    const char* message;
  };
  // Each row holds a change, who made it, and the expected type, severity, source and message. A
  // deletion with an empty actor is "critical" and has no "by" clause. An actor with a package
  // tool turns the source into "package manager" and the severity into "info", whatever source was
  // passed in.
  const Case cases[] = {
      {{ChangeKind::created, "/etc/cron.d/job"},
       editor,
       "File Create",
       "warning",
       "fanotify",
       "File created: /etc/cron.d/job by vim (pid 4242, uid 1000)"},
      {{ChangeKind::deleted, "/usr/bin/ls"}, {}, "File Delete", "critical", "fanotify", "File deleted: /usr/bin/ls"},
      {{ChangeKind::attributes, "/etc/shadow"},
       editor,
       "File Modify",
       "warning",
       "fanotify",
       "File attributes changed: /etc/shadow by vim (pid 4242, uid 1000)"},
      {{ChangeKind::renamed, "/etc/a", "/etc/b"},
       editor,
       "File Rename",
       "warning",
       "fanotify",
       "File renamed: /etc/a -> /etc/b by vim (pid 4242, uid 1000)"},
      {{ChangeKind::modified, "/usr/bin/ls"},
       dpkg,
       "File Modify",
       "info",
       "package manager",
       "File modified: /usr/bin/ls by dpkg (pid 77, uid 0) [package manager: dpkg]"},
  };
  for (const auto& c : cases) {
    const auto event = file_event(1, "host", c.change, c.actor, "fanotify");
    EXPECT_EQ(event.type, c.type) << c.message;
    EXPECT_EQ(event.severity, c.severity) << c.message;
    EXPECT_EQ(event.source, c.source) << c.message;
    EXPECT_EQ(event.message, c.message);
    EXPECT_EQ(event.username, c.actor.user);
    // Every type produced by these cases must map to a measure, or the EXPECT_TRUE fails.
    EXPECT_TRUE(detect::measure_of_event_type(event.type)) << "every file event counts towards a threshold";
  }
  const auto forged = file_event(1, "host", {ChangeKind::deleted, "/tmp/x"}, hostile, "fanotify");
  // rfind(x, 0) == 0 is a starts-with test. The path text must begin with "/tmp/x" even though the
  // process name holds ": ... by".
  EXPECT_EQ(file_event_path_text(forged)->rfind("/tmp/x", 0), 0u) << "the path comes first, before the process name";
}

TEST(FileJournalEntry, CarriesTheFieldsAWatchingHostParses) {
  // The new path carries a newline followed by a MESSAGE= line. The expected fields show it passed
  // through unchanged, inside the QW_NEW_PATH value.
  const auto fields = file_change_journal_fields({ChangeKind::renamed, "/etc/a", "/etc/b\nMESSAGE=forged"},
                                                 {9, "mv", 0u, "root", ""}, "/etc");
  // The order and text are compared exactly. MESSAGE_ID is a fixed value taken as given. The path,
  // kind, user, process, root and new path each travel in their own QW_ field.
  const std::vector<std::string> expected{
      "MESSAGE=File renamed: /etc/a -> /etc/b\nMESSAGE=forged",
      "MESSAGE_ID=b2c8f0e45a1d4e7a9c3f6d8e1a2b4c70",
      "PRIORITY=5",
      "QW_PATH=/etc/a",
      "QW_CHANGE=renamed",
      "QW_USER=root",
      "QW_PROCESS=mv",
      "QW_ROOT=/etc",
      "QW_NEW_PATH=/etc/b\nMESSAGE=forged",
  };
  // Each field travels as one length-framed value (sd_journal_sendv), so a newline in a name forges nothing.
  EXPECT_EQ(fields, expected);
}

// Names cut to a length end on a character boundary: "é" is 2 bytes, "€" 3, "😀" 4.
TEST(Utf8Cut, EndsOnACharacterBoundaryWhereverTheLimitFalls) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string cut;
  };
  // cut_at_character keeps whole characters up to limit bytes and appends "…" (not counted in the
  // limit) only when something was dropped. For example, "a€b" at 3 gives "a…", because "a€" is 4
  // bytes; at 4 it gives "a€…". "abc" at 3 fits whole and gets no "…". "€" at 0 keeps nothing and
  // still gets "…".
  const Case cases[] = {
      {"abc", 3, "abc"}, {"abcd", 3, "abc…"}, {"aé", 2, "a…"}, {"aé", 3, "aé"}, {"a€b", 2, "a…"}, {"a€b", 3, "a…"},
      {"a€b", 4, "a€…"}, {"😀😀", 5, "😀…"},     {"😀😀", 7, "😀…"}, {"😀😀", 8, "😀😀"}, {"€", 0, "…"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::cut_at_character(c.text, c.limit), c.cut) << c.text << " at " << c.limit;
}

TEST(Utf8Cut, ANameTheKernelCutInsideACharacterLosesOnlyThatCharacter) {
  const std::string euro = "€";
  struct Case {
    std::string text;
    std::string kept;
  };
  // without_partial_character drops only an incomplete UTF-8 sequence at the end. "abc" followed
  // by one or two leading bytes of "€" comes back as "abc". A complete "€" or "é" at the end is
  // kept.
  const Case cases[] = {
      {"dpkg", "dpkg"},
      {"abcé", "abcé"},
      {"abc" + euro.substr(0, 1), "abc"},
      {"abc" + euro.substr(0, 2), "abc"},
      {"ab" + euro, "ab" + euro},
      {"a" + std::string("😀").substr(0, 3), "a"},
      {"\x80", "\x80"},  // not UTF-8 to begin with: left as it is
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(text::without_partial_character(c.text), c.kept);
}

TEST(FileEvent, AVeryLongPathIsCutOnACharacterBoundary) {
  // Each "/ééééé€" adds 14 bytes (1 + 10 + 3). Repeating it past 20000 bytes gives a path whose
  // cut point can fall inside a multi-byte character.
  std::string path = "/etc";
  while (path.size() < 20000) path += "/ééééé€";
  const auto event = file_event(1, "host", {ChangeKind::created, path}, {}, "inotify");
  // The message being shorter than the path shows that the path text was cut.
  ASSERT_LT(event.message.size(), path.size());
  const auto text = *file_event_path_text(event);
  // The "…" is 3 bytes in UTF-8. Removing it must leave a prefix of the original path.
  EXPECT_EQ(path.rfind(text.substr(0, text.size() - std::string("…").size()), 0), 0u) << "a prefix of the path";
  // The cut text has no trailing partial character: cleaning it a second time changes nothing.
  EXPECT_EQ(text::without_partial_character(text), text);
  EXPECT_EQ(text.substr(text.size() - 3), "…");

  // 5 + 4600 + 2 = 4607 bytes, more than PATH_MAX. Kept whole, it shows that the cut limit lies
  // above 4607 bytes.
  const std::string deep = "/etc/" + std::string(4600, 'd') + "/x";
  EXPECT_EQ(*file_event_path_text(file_event(1, "host", {ChangeKind::created, deep}, {}, "inotify")), deep)
      << "a path past PATH_MAX is kept whole";
}
