#pragma once
// One test message to each stored contact's channel, sent at once: not through the outbox, so nothing is
// recorded in the alert history. The channels are tried side by side, so the whole test takes as long as the
// slowest of them.

#include "deliver/delivery_settings.h"
#include "store/configuration_store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace service::deliver {

struct TestAlertOutcome {
  std::string channel;  // Email, SMS or Telegram
  bool sent = false;
  std::string reason;  // when not sent; never holds a secret
};

// One outcome per channel with a stored contact, in the order alerts use; none when no contact is stored.
// longest_seconds, when given, lowers every channel's own time limit to it.
std::vector<TestAlertOutcome> send_test_alert(const DeliverySettings& settings, const store::Contacts& contacts,
                                              const std::string& hostname, std::int64_t now_ms,
                                              std::optional<int> longest_seconds = std::nullopt);

}  // namespace service::deliver
