#pragma once
// Sending one message on one channel, and what the worker should make of the outcome.

#include "deliver/delivery_settings.h"
#include "deliver/outbox.h"
#include "store/configuration_store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace service::deliver {

struct OutgoingMessage {
  std::string subject;
  std::string text;
  std::int64_t unix_ms = 0;
  std::string unique;  // distinguishes messages (Message-ID)
};

struct SendOutcome {
  enum class Kind { sent, retry, give_up };
  Kind kind = Kind::sent;
  std::string reason;                          // for retry and give_up; never holds a secret
  std::optional<std::int64_t> retry_after_ms;  // the server asked to wait this long
};

class Sender {
 public:
  virtual ~Sender() = default;
  // channel: kEmailChannel, kSmsChannel or kTelegramChannel. Blocks for at most the channel's timeout.
  virtual SendOutcome send(const std::string& channel, const store::Contacts& contacts,
                           const OutgoingMessage& message) = 0;
};

// Sends over the network as the settings describe. Each stored contact is checked before use.
class NetworkSender final : public Sender {
 public:
  explicit NetworkSender(DeliverySettings settings) : settings_(std::move(settings)) {}
  SendOutcome send(const std::string& channel, const store::Contacts& contacts,
                   const OutgoingMessage& message) override;

 private:
  SendOutcome send_email(const store::Contacts& contacts, const OutgoingMessage& message);
  SendOutcome send_telegram(const store::Contacts& contacts, const OutgoingMessage& message);
  SendOutcome send_sms(const store::Contacts& contacts, const OutgoingMessage& message);
  DeliverySettings settings_;
};

OutgoingMessage alert_message(const PendingDelivery& delivery);
OutgoingMessage test_message(const std::string& hostname, std::int64_t now_ms);

// The most a message's subject and text may hold together on a channel, in bytes, so that nothing is cut off;
// none for e-mail.
std::optional<std::size_t> message_size_limit(const std::string& channel);

// The SMS gateway's request body (or address) with {number} and {text} put in, escaped for its format:
// JSON-escaped in a JSON content type, form-encoded in a form content type or an address, as given otherwise.
enum class TemplateFormat { json, form, plain };
TemplateFormat template_format(const std::string& content_type);
std::string fill_template(const std::string& pattern, const std::string& number, const std::string& text,
                          TemplateFormat format);
// Whether a gateway's answer counts as accepted, or why not.
std::optional<std::string> gateway_refusal(const SmsSettings& settings, long status, const std::string& body);

}  // namespace service::deliver
