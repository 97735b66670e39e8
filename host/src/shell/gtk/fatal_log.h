// GLib's log messages that mean the process cannot go on: an error (g_error, always fatal: the web engine that
// cannot start its web process, for one), any message GLib was told to treat as fatal, and GDK's words for a lost
// Wayland connection, after which GDK itself calls _exit(1). These end through the shell's fatal handler instead:
// status 101 and one line of ours. Everything else goes to GLib's own writer as before.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace qw::shell::gtk {

struct LogRecord {
  bool error = false;  // G_LOG_LEVEL_ERROR
  bool fatal = false;  // G_LOG_FLAG_FATAL: GLib ends the process after writing it
  std::string_view domain;
  std::string_view message;
};

// The one line to end with, or nothing when the record is ordinary.
inline std::optional<std::string> fatal_log_line(const LogRecord& record) {
  if (record.error || record.fatal)
    return (record.domain.empty() ? "fatal error: " : "fatal error in " + std::string(record.domain) + ": ") +
           std::string(record.message);
  if (record.domain == "Gdk" && (record.message.starts_with("Error reading events from display") ||
                                 record.message.starts_with("Error flushing display")))
    return "the connection to the display was lost: " + std::string(record.message);
  return std::nullopt;
}

// Installs the writer (GLib allows one per process, before the first message).
void install_fatal_log_writer(FatalHandler fatal);

}  // namespace qw::shell::gtk
