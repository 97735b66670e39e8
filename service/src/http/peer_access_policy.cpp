/*
 * Decides for each connection whether its peer uid may use the service, and words the refusal. The
 * constructor looks up the service user's name once. decide looks the peer's account up again on
 * every call, so group membership is read fresh each time. operators_text is shared by the
 * start-up summary and every refusal, so they name the same set of users.
 */
#include "http/peer_access_policy.h"

#include <algorithm>

namespace service::http {

PeerAccessPolicy::PeerAccessPolicy(std::uint32_t service_uid, std::string group, std::optional<std::uint32_t> group_id,
                                   AccountLookup accounts)
    : service_uid_(service_uid), group_(std::move(group)), group_id_(group_id), accounts_(std::move(accounts)) {
  // When the lookup finds no account, service_user_ stays empty and texts fall back to "uid N".
  if (const auto own = accounts_(service_uid_)) service_user_ = own->name;
}

std::string PeerAccessPolicy::service_user_text() const {
  return service_user_ ? *service_user_ : "uid " + std::to_string(service_uid_);
}

std::string PeerAccessPolicy::operators_text() const {
  const auto own_user = "the service's own user (" + service_user_text() + ")";
  // Without a group id the group is left out of the list, matching decide, which then admits no
  // members.
  return group_id_ ? "root, " + own_user + " and members of group " + group_ : "root and " + own_user;
}

std::string PeerAccessPolicy::summary() const {
  std::string line = "access: answering " + operators_text();
  if (!group_id_) line += "; there is no group " + group_ + " (access.group), so no one else";
  return line;
}

PeerVerdict PeerAccessPolicy::decide(const qw::Result<std::uint32_t>& peer_uid) const {
  // A peer whose uid could not be read is refused, with the lookup's error quoted.
  if (!peer_uid) {
    return {false, "Access refused: the Quellwatch service could not tell which user opened this connection (" +
                       peer_uid.error().message + "). It answers only " + operators_text() + "."};
  }
  const auto uid = *peer_uid;
  // Root and the service's own uid are let in without looking up an account.
  if (uid == 0 || uid == service_uid_) return {true, {}};
  const auto account = accounts_(uid);
  // Membership needs both an account for the uid and an existing group whose id is among the
  // account's group_ids.
  if (account && group_id_ &&
      std::find(account->group_ids.begin(), account->group_ids.end(), *group_id_) != account->group_ids.end()) {
    return {true, {}};
  }
  const std::string who = account ? "user " + account->name + " (uid " + std::to_string(uid) + ")"
                                  : "uid " + std::to_string(uid) + ", which has no account here,";
  std::string refusal =
      "Access refused: " + who + " may not use the Quellwatch service. It answers only " + operators_text() + ".";
  const std::string name = account ? account->name : "USER";
  // The advice depends on whether the group exists: with it, one usermod suffices; without it, the
  // group must be created and the service restarted.
  if (group_id_) {
    refusal += " To let " + name + " in, an administrator runs: sudo usermod -aG " + group_ + " " + name +
               " (it counts from the next connection).";
  } else {
    refusal += " Group " + group_ + " (settings: access.group) does not exist on this machine; to let " + name +
               " in, an administrator runs: sudo groupadd " + group_ + " && sudo usermod -aG " + group_ + " " + name +
               ", then restarts the service.";
  }
  return {false, refusal};
}

}  // namespace service::http
