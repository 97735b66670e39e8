#include "sources/journal/sshd_attempts.h"

namespace service::sources::journal {

SshdAttempts::Connection& SshdAttempts::connection(const std::string& host, const std::string& pid,
                                                   std::int64_t unix_ms) {
  auto key = std::make_pair(host, pid);
  auto found = connections_.find(key);
  if (found != connections_.end()) {
    if (unix_ms - found->second.last_unix_ms > kForgottenAfterMs) found->second = Connection{};
  } else {
    if (connections_.size() >= kMostConnections) {
      std::erase_if(connections_,
                    [&](const auto& entry) { return unix_ms - entry.second.last_unix_ms > kForgottenAfterMs; });
      // Still full: everyone's connections at once, all fresh. Forgetting costs a pairing (one try counted twice, a
      // refused key counted), never a try.
      if (connections_.size() >= kMostConnections) connections_.clear();
    }
    found = connections_.emplace(std::move(key), Connection{}).first;
  }
  found->second.last_unix_ms = std::max(found->second.last_unix_ms, unix_ms);
  return found->second;
}

bool SshdAttempts::counts(const std::string& host, const std::string& pid, const AuthRecord& record,
                          std::int64_t unix_ms) {
  switch (record.sshd_report) {
    case SshdReport::other:  // every line that is not sshd's too
      return true;
    case SshdReport::method_query:
      return false;
    default:
      break;
  }
  // Without a process nothing can be paired: each line that may be a try is one.
  if (pid.empty()) {
    return record.sshd_report != SshdReport::attempts_exceeded && record.sshd_report != SshdReport::key_refused;
  }
  auto& state = connection(host, pid, unix_ms);
  const bool same_try = state.username == record.username && state.ip_address == record.ip_address;
  const auto remember = [&](Pending pending) {
    state.pending = pending;
    state.username = record.username;
    state.ip_address = record.ip_address;
    state.counted = true;
    return true;
  };
  switch (record.sshd_report) {
    case SshdReport::announcement:
      // sshd 9.2 refuses root's right key in both of its processes: one refusal, two lines.
      if (state.pending == Pending::announced && same_try) return false;
      return remember(Pending::announced);
    case SshdReport::pam_failure:
      if (state.pending == Pending::announced && same_try) {
        state.pending = Pending::pam;
        return false;
      }
      return remember(Pending::pam);
    case SshdReport::failure:
    case SshdReport::keyboard_interactive_failure: {
      const bool reported =
          same_try &&
          (state.pending == Pending::announced ||
           (state.pending == Pending::pam && record.sshd_report == SshdReport::keyboard_interactive_failure));
      if (reported) {
        state.pending = Pending::none;
        return false;
      }
      remember(Pending::none);
      return true;
    }
    case SshdReport::key_refused:
      return false;
    case SshdReport::attempts_exceeded: {
      // Follows a counted failure, unless every try was a refused key.
      const bool counts = !state.counted;
      state.counted = true;
      return counts;
    }
    case SshdReport::closed_unauthenticated: {
      const bool counts = !state.counted;
      connections_.erase({host, pid});
      return counts;
    }
    case SshdReport::accepted:
      connections_.erase({host, pid});
      return true;
    default:
      return true;
  }
}

}  // namespace service::sources::journal
