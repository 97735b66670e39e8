// Who may use the service, decided from the user who opened a connection: root, the service's own user, members
// of the access group (by any of their groups); everyone else and every user that cannot be told is refused with
// a text that says who and what to do.

#include "http/peer_access_policy.h"

#include <gtest/gtest.h>

#include <map>

using service::http::PeerAccessPolicy;
using service::platform::LocalAccount;

namespace {

constexpr std::uint32_t kServiceUid = 990;
constexpr std::uint32_t kGroupId = 985;

const std::map<std::uint32_t, LocalAccount> kAccounts{
    {0, {"root", {0}}},
    {kServiceUid, {"quellwatch", {kGroupId}}},
    {1000, {"alice", {1000, 27, kGroupId}}},  // joined the group
    {1001, {"bob", {kGroupId}}},              // the group is his primary one
    {1002, {"mallory", {1002, 100}}},
};

PeerAccessPolicy policy(std::optional<std::uint32_t> group_id) {
  return PeerAccessPolicy(kServiceUid, "quellwatch", group_id, [](std::uint32_t uid) -> std::optional<LocalAccount> {
    const auto found = kAccounts.find(uid);
    if (found == kAccounts.end()) return std::nullopt;
    return found->second;
  });
}

}  // namespace

TEST(PeerAccessPolicy, DecidesByUserAndGroup) {
  struct Case {
    const char* name;
    qw::Result<std::uint32_t> peer;
    std::optional<std::uint32_t> group_id;
    bool allowed;
    std::vector<std::string> refusal_says;
  };
  const std::vector<Case> cases{
      {"root", 0u, kGroupId, true, {}},
      {"the service's own user", kServiceUid, kGroupId, true, {}},
      {"a member by a supplementary group", 1000u, kGroupId, true, {}},
      {"a member by the primary group", 1001u, kGroupId, true, {}},
      {"someone else",
       1002u,
       kGroupId,
       false,
       {"user mallory (uid 1002)", "sudo usermod -aG quellwatch mallory", "members of group quellwatch"}},
      {"a uid with no account", 4242u, kGroupId, false, {"uid 4242", "sudo usermod -aG quellwatch USER"}},
      {"a peer that cannot be told",
       qw::fail("peer lookup: the peer has closed its socket"),
       kGroupId,
       false,
       {"could not tell which user", "the peer has closed its socket"}},
      {"root without the group", 0u, std::nullopt, true, {}},
      {"the service's user without the group", kServiceUid, std::nullopt, true, {}},
      {"a would-be member when the group does not exist",
       1000u,
       std::nullopt,
       false,
       {"user alice", "does not exist", "sudo groupadd quellwatch && sudo usermod -aG quellwatch alice"}},
  };
  for (const auto& c : cases) {
    const auto verdict = policy(c.group_id).decide(c.peer);
    EXPECT_EQ(verdict.allowed, c.allowed) << c.name << ": " << verdict.refusal;
    EXPECT_EQ(verdict.refusal.empty(), c.allowed) << c.name;
    for (const auto& text : c.refusal_says) {
      EXPECT_NE(verdict.refusal.find(text), std::string::npos) << c.name << ": " << verdict.refusal;
    }
  }
}

TEST(PeerAccessPolicy, SummarySaysWhoIsAnsweredAndAMissingGroup) {
  EXPECT_EQ(policy(kGroupId).summary(),
            "access: answering root, the service's own user (quellwatch) and members of group quellwatch");
  EXPECT_EQ(policy(std::nullopt).summary(),
            "access: answering root and the service's own user (quellwatch); there is no group quellwatch "
            "(access.group), so no one else");
}
