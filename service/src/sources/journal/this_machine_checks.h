#pragma once
// What this machine's files and accounts say about a local journal entry's trusted fields: whether its _EXE is a
// file root owns and nobody else may change, and which user its _UID is. Both are looked up once and kept for a
// while, so a burst of entries costs map look-ups, while a replaced file or a new account is seen within a minute.
// Used by one reader thread only.

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace service::sources::journal {

class ThisMachineChecks {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kKeptFor = std::chrono::seconds(60);

  // A regular file (not a link) owned by root, that neither its group nor others may write, in directories that
  // are root's and only root's to change.
  bool is_system_file(const std::string& path);
  // The user name of a uid (decimal text), or nothing when this machine has no such user.
  std::optional<std::string> user_name(const std::string& uid);

 private:
  template <class Value>
  struct Kept {
    Value value;
    Clock::time_point checked;
  };
  static constexpr std::size_t kMostKept = 4096;  // uids come from entries: a flood of made-up ones stays bounded

  std::map<std::string, Kept<bool>> files_;
  std::map<std::string, Kept<std::optional<std::string>>> users_;
};

}  // namespace service::sources::journal
