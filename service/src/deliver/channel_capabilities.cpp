/*
 * Reports, for each delivery channel, whether the settings hold what a send needs, and maps outbox
 * channel names to the names the console uses. A channel is usable exactly when its one required
 * setting is non-empty; otherwise its reason says what is missing.
 */
#include "deliver/channel_capabilities.h"

#include "deliver/outbox.h"

namespace service::deliver {
namespace {

std::optional<std::string> missing_unless(bool present, const char* what) {
  if (present) return std::nullopt;
  return std::string(what);
}

}  // namespace

// The same tests the senders make before they try.
std::vector<ChannelCapability> channel_capabilities(const DeliverySettings& settings) {
  return {
      {"email", missing_unless(!settings.email.server.empty(), "no mail server set up")},
      {"sms", missing_unless(!settings.sms.url.empty(), "no sms gateway set up")},
      {"telegram", missing_unless(!settings.telegram.api_base.empty(), "no telegram bot api address set up")},
  };
}

// Any other name passes through unchanged, so an unknown channel keeps its own name.
std::string wire_channel_name(const std::string& channel) {
  if (channel == kEmailChannel) return "email";
  if (channel == kSmsChannel) return "sms";
  if (channel == kTelegramChannel) return "telegram";
  return channel;
}

}  // namespace service::deliver
