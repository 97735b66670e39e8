#pragma once
// Which channels this service can send on, as its settings stand: the console warns beside a contact whose
// channel cannot work, before an alert fails on it.

#include "deliver/delivery_settings.h"

#include <optional>
#include <string>
#include <vector>

namespace service::deliver {

struct ChannelCapability {
  std::string channel;                // "email", "sms" or "telegram", as the console names them
  std::optional<std::string> reason;  // what is missing; nothing when the channel is usable
};

// Always all three channels, in that order.
std::vector<ChannelCapability> channel_capabilities(const DeliverySettings& settings);

// The console's name of an outbox channel (Email, SMS, Telegram).
std::string wire_channel_name(const std::string& channel);

}  // namespace service::deliver
