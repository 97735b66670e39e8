#include "sources/journal/sshd_attempts.h"

namespace service::sources::journal {

bool SshdAttempts::counts(const std::string& host, const std::string& pid, const AuthRecord& record) {
  if (record.source != "sshd") return true;
  auto key = std::make_pair(host, pid);
  switch (record.sshd_report) {
    case SshdReport::other:
      return true;
    case SshdReport::method_query:
      return false;
    case SshdReport::attempts_exceeded:
      announced_.erase(key);
      return false;
    case SshdReport::invalid_user:
      if (!pid.empty()) {
        if (announced_.size() >= kMostAnnounced) announced_.clear();
        announced_.insert_or_assign(std::move(key), Announced{record.username, record.ip_address});
      }
      return true;
    case SshdReport::failure: {
      const auto it = announced_.find(key);
      if (it == announced_.end()) return true;
      const bool announced = it->second.username == record.username && it->second.ip_address == record.ip_address;
      announced_.erase(it);
      return !announced;
    }
  }
  return true;
}

}  // namespace service::sources::journal
