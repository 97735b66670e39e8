#pragma once
// The machine's account database, as far as deciding who may use the service needs it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace service::platform {

struct LocalAccount {
  std::string name;
  std::vector<std::uint32_t> group_ids;  // every group of the account, its primary group included
};

// The account of uid, or nothing when no account has that id.
std::optional<LocalAccount> local_account(std::uint32_t uid);

// The name of uid's account, or nothing when no account has that id.
std::optional<std::string> local_user_name(std::uint32_t uid);

// The id of the group so named, or nothing when there is no such group.
std::optional<std::uint32_t> local_group_id(const std::string& name);

}  // namespace service::platform
