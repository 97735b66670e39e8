#include "shell/gtk/engine_data_dir.h"

#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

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

namespace {

// Whether one of the engine's processes, started by this one, still runs (a zombie has ended). Other children (a
// file manager the page had opened) may run on and are not waited for.
bool engine_still_runs() {
  const std::string self = std::to_string(getpid());
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    std::ifstream stat(it->path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid ...": the name may hold spaces and parentheses, so read after the last ')'.
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    const std::string name = line.substr(open + 1, close - open - 1);
    // The network and web processes, the sandbox around the latter and its D-Bus proxy.
    const bool engine = name.starts_with("WebKit") || name == "bwrap" || name == "xdg-dbus-proxy";
    std::istringstream rest(line.substr(close + 1));
    std::string state, ppid;
    if (engine && rest >> state >> ppid && ppid == self && state != "Z") return true;
  }
  return false;
}

}  // namespace

void EngineDataDir::remove_after_engine(std::chrono::milliseconds most) {
  const auto deadline = std::chrono::steady_clock::now() + most;
  while (engine_still_runs() && std::chrono::steady_clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {}
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::error_code ignored;
  std::filesystem::remove_all(std::exchange(path_, {}), ignored);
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
