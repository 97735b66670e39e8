#include "platform/local_accounts.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>

namespace service::platform {
namespace {

// The account database's re-entrant readers want a buffer of their own; ERANGE asks for a larger one.
constexpr std::size_t kFirstBuffer = 1024;
constexpr std::size_t kLargestBuffer = 1 << 20;

// uid's entry, its strings kept in buffer; nullptr when there is none.
passwd* account_entry(std::uint32_t uid, passwd& entry, std::vector<char>& buffer) {
  passwd* found = nullptr;
  buffer.resize(kFirstBuffer);
  int error = 0;
  while ((error = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < kLargestBuffer) {
    buffer.resize(buffer.size() * 2);
  }
  return error == 0 ? found : nullptr;
}

}  // namespace

std::optional<std::string> local_user_name(std::uint32_t uid) {
  passwd entry{};
  std::vector<char> buffer;
  const auto* found = account_entry(uid, entry, buffer);
  if (found == nullptr) return std::nullopt;
  return std::string(found->pw_name);
}

std::optional<LocalAccount> local_account(std::uint32_t uid) {
  passwd entry{};
  std::vector<char> buffer;
  const auto* found = account_entry(uid, entry, buffer);
  if (found == nullptr) return std::nullopt;

  LocalAccount account{found->pw_name, {found->pw_gid}};
  // getgrouplist includes the primary group it is given.
  std::vector<gid_t> groups(32);
  int count = static_cast<int>(groups.size());
  while (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
    if (count <= static_cast<int>(groups.size())) count = static_cast<int>(groups.size()) * 2;
    if (count > 65536) return account;  // absurdly many: the primary group alone
    groups.resize(static_cast<std::size_t>(count));
  }
  account.group_ids.assign(groups.begin(), groups.begin() + count);
  return account;
}

std::optional<std::uint32_t> local_group_id(const std::string& name) {
  group entry{};
  group* found = nullptr;
  std::vector<char> buffer(kFirstBuffer);
  int error = 0;
  while ((error = getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < kLargestBuffer) {
    buffer.resize(buffer.size() * 2);
  }
  if (error != 0 || found == nullptr) return std::nullopt;
  return found->gr_gid;
}

}  // namespace service::platform
