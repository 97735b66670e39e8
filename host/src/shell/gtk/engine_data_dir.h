// Where the web engine keeps its session data. The engine refuses web notifications in an ephemeral session without
// asking anyone, so the console's session is a persistent one whose directory lives only as long as the console: a
// private (0700) folder in the temporary directory, never under $HOME, removed when the console ends. A run that
// was killed cannot remove its folder; the next start removes every such folder whose console is gone.
#pragma once

#include <charconv>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qw::shell::gtk {

inline constexpr std::string_view kEngineDataPrefix = "quellwatch-desktop-";

// The process id in an engine data folder's name ("quellwatch-desktop-<pid>-XXXXXX", the X's random), or nothing
// for any other name.
inline std::optional<long> engine_data_owner(std::string_view name) {
  if (!name.starts_with(kEngineDataPrefix)) return std::nullopt;
  name.remove_prefix(kEngineDataPrefix.size());
  long pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  const std::string_view rest(end, name.data() + name.size() - end);
  if (error != std::errc{} || end == name.data() || pid <= 0 || rest.size() != 7 || rest[0] != '-') return std::nullopt;
  return pid;
}

// Removes the engine data folders in `folder` that belong to this user and to consoles no longer running.
void remove_abandoned_engine_data(const std::filesystem::path& folder);

class EngineDataDir {
 public:
  // Removes the folders of consoles that are gone, then makes this one's; empty when it cannot be made.
  static std::optional<EngineDataDir> create();
  EngineDataDir(EngineDataDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  EngineDataDir& operator=(EngineDataDir&& other) noexcept {
    std::swap(path_, other.path_);  // the folder held before goes with `other`
    return *this;
  }
  ~EngineDataDir();
  const std::string& path() const { return path_; }
  // Waits (at most `most`) for the engine's processes, children of this one, to end, since the last of them still
  // writes into the folder as it goes, then removes the folder.
  void remove_after_engine(std::chrono::milliseconds most);

 private:
  explicit EngineDataDir(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace qw::shell::gtk
