/*
 * Wraps GLib's log output: each structured record's level, domain and message go through
 * fatal_log_line, any resulting line goes to the installed handler, and the record then reaches
 * GLib's default writer unchanged.
 */
#include "shell/gtk/fatal_log.h"

#include <glib.h>

#include <cstring>

namespace qw::shell::gtk {
namespace {

FatalHandler g_log_fatal = nullptr;

std::string_view field_text(const GLogField& field) {
  if (field.value == nullptr) return {};
  const char* text = static_cast<const char*>(field.value);
  // GLib gives a length of -1 for NUL-terminated text, so the view then runs to the first NUL.
  return field.length < 0 ? std::string_view(text) : std::string_view(text, static_cast<std::size_t>(field.length));
}

GLogWriterOutput write_log(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
  LogRecord record;
  record.error = (level & G_LOG_LEVEL_ERROR) != 0;
  record.fatal = (level & G_LOG_FLAG_FATAL) != 0;
  for (gsize i = 0; i < count; ++i) {
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) record.domain = field_text(fields[i]);
    if (std::strcmp(fields[i].key, "MESSAGE") == 0) record.message = field_text(fields[i]);
  }
  if (auto line = fatal_log_line(record); line && g_log_fatal) g_log_fatal(*line);
  return g_log_writer_default(level, fields, count, data);
}

}  // namespace

void install_fatal_log_writer(FatalHandler fatal) {
  g_log_fatal = fatal;
  g_log_set_writer_func(write_log, nullptr, nullptr);
}

}  // namespace qw::shell::gtk
