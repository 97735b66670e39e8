#pragma once
// Which local users may use the service. It listens on 127.0.0.1, where every user of the machine can connect, yet
// what it holds and steers is for the machine's operators alone: the stored contacts hold a bot token, one PUT
// decides where the next alert goes (or that none goes anywhere), and the events name users, addresses and paths
// under /etc. So every connection is answered only when the user who opened it is
// - root,
// - the service's own user (`make run` starts the service and the console as the same user), or
// - a member of the access group (settings: access.group), as a supplementary or as the primary group.
// Anyone else is refused (403) on every route, told who was refused and how to be let in. So is a connection whose
// user cannot be told (the lookup failed, the peer's socket is gone or held by no process, the peer is not on this
// machine): a stranger until shown otherwise. Membership is read from the account database when the connection
// opens, so joining or leaving the group counts from the next connection; the group's id is looked up once, at
// start. Preflights are no exception only because they carry nothing and change nothing.

#include "platform/local_accounts.h"

#include <qw/result.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace service::http {

struct PeerVerdict {
  bool allowed = false;
  std::string refusal;  // why, and what to do about it; empty when allowed
};

class PeerAccessPolicy {
 public:
  using AccountLookup = std::function<std::optional<platform::LocalAccount>(std::uint32_t uid)>;

  // group_id: the access group's id, or nothing when no group has that name (then only root and the service's user
  // are let in).
  PeerAccessPolicy(std::uint32_t service_uid, std::string group, std::optional<std::uint32_t> group_id,
                   AccountLookup accounts);

  // peer_uid: the user who opened the connection, or why it is not known.
  PeerVerdict decide(const qw::Result<std::uint32_t>& peer_uid) const;

  // The start-up line about who may connect.
  std::string summary() const;

 private:
  std::string service_user_text() const;
  std::string operators_text() const;

  std::uint32_t service_uid_;
  std::string group_;
  std::optional<std::uint32_t> group_id_;
  AccountLookup accounts_;
  std::optional<std::string> service_user_;
};

}  // namespace service::http
