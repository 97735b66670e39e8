#include "shell/gtk/engine_data_dir.h"

#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace qw::shell::gtk {

// Only folders of this user, under our name, whose process no longer runs; remove_all follows no links.
void remove_abandoned_engine_data(const std::filesystem::path& tmp) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(tmp, error), end; !error && it != end; it.increment(error)) {
    const auto owner = engine_data_owner(it->path().filename().string());
    struct stat info {};
    if (!owner || lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) continue;
    if (kill(static_cast<pid_t>(*owner), 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    std::filesystem::remove_all(it->path(), ignored);
  }
}

std::optional<EngineDataDir> EngineDataDir::create() {
  remove_abandoned_engine_data(g_get_tmp_dir());
  const std::string name = std::string(kEngineDataPrefix) + std::to_string(getpid()) + "-XXXXXX";
  gchar* made = g_dir_make_tmp(name.c_str(), nullptr);
  if (!made) return std::nullopt;
  EngineDataDir dir(made);
  g_free(made);
  return dir;
}

EngineDataDir::~EngineDataDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace qw::shell::gtk
