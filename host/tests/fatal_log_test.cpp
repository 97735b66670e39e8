/*
 * Checks which GLib log records become a single fatal line and which are left to GLib's own
 * writer. A record marked fatal yields a fatal line, named by its domain when it has one. A Gdk
 * record whose message begins with one of two display errors yields a "connection lost" line.
 */
#include "shell/gtk/fatal_log.h"

#include <gtest/gtest.h>

namespace qw::shell::gtk {
namespace {

TEST(FatalLogLine, EndsOnErrorsFatalMessagesAndALostWaylandDisplayOnly) {
  struct Case {
    LogRecord record;
    std::optional<std::string> line;
  };
  // The first two fields are flags. The first case sets both and has no domain. The second sets
  // only the second flag, and its domain is named in the line.
  const Case cases[] = {
      {{true, true, "", "readPIDFromPeer: Unexpected short read from PID socket."},
       "fatal error: readPIDFromPeer: Unexpected short read from PID socket."},
      {{false, true, "Gtk", "a critical made fatal"}, "fatal error in Gtk: a critical made fatal"},
      {{false, false, "Gdk", "Error reading events from display: Broken pipe"},
       "the connection to the display was lost: Error reading events from display: Broken pipe"},
      {{false, false, "Gdk", "Error flushing display: Broken pipe"},
       "the connection to the display was lost: Error flushing display: Broken pipe"},
      // Ordinary warnings and messages keep going to GLib's own writer.
      {{false, false, "Gtk", "Error reading events from display"}, std::nullopt},
      {{false, false, "Gdk", "gdk_window_set_icon: assertion failed"}, std::nullopt},
      {{false, false, "", "Unable to init server: Could not connect"}, std::nullopt},
  };
  // nullopt means the record is not turned into a line.
  for (const Case& c : cases) EXPECT_EQ(fatal_log_line(c.record), c.line) << c.record.message;
}

}  // namespace
}  // namespace qw::shell::gtk
