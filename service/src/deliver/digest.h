#pragma once
// What the next message on a channel carries when alerts arrive faster than the rate limit lets them out.
// - While the window allows a message for each waiting alert, each goes alone, oldest first.
// - Otherwise the waiting alerts go out together as one digest, which names every host it covers with its
//   count per anomaly type. Hosts that no message on the channel named within the window come first (marked
//   "new"), then the hosts with the fewest alerts, so a storm's hosts come last. While the window still allows
//   more than one message, the oldest alert of such a new host goes alone instead, before the digest.
// - On a channel with a size limit a digest covers as many whole hosts as fit and says more follow; the alerts
//   of the hosts left out stay queued for the next message the window allows. A host's name is never dropped.

#include "deliver/outbox.h"
#include "deliver/senders.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace service::deliver {

struct Batch {
  std::vector<PendingDelivery> rows;  // what the message covers
  OutgoingMessage message;
};

// "1 alert", "3 alerts".
std::string alerts_text(std::size_t n);

// due: the channel's queued rows, oldest first (not empty). budget: messages the window still allows (at least
// 1). named: the hosts a message on the channel named within the window, asked only when the alerts do not all
// fit the budget. size_limit: the most subject and text may hold together, none for no limit.
Batch next_batch(const std::vector<PendingDelivery>& due, std::int64_t budget,
                 const std::function<std::set<std::string>()>& named, std::optional<std::size_t> size_limit,
                 std::int64_t now_ms);

}  // namespace service::deliver
