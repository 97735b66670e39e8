/*
 * Sends the test message on every channel an alert would use, each on its own thread with timeouts
 * optionally capped, and collects one outcome per channel, with failure reasons scrubbed of the
 * Telegram bot token.
 */
#include "deliver/test_alert.h"

#include "deliver/curl_transfer.h"
#include "deliver/senders.h"
#include "detect/anomaly_recorder.h"

#include <algorithm>
#include <thread>

namespace service::deliver {

std::vector<TestAlertOutcome> send_test_alert(const DeliverySettings& settings, const store::Contacts& contacts,
                                              const std::string& hostname, std::int64_t now_ms,
                                              std::optional<int> longest_seconds) {
  auto limited = settings;
  if (longest_seconds) {
    // A limit below one is raised to one: given 0, every timeout becomes at most 1 second, and a
    // timeout already shorter is kept.
    const int longest = std::max(1, *longest_seconds);
    for (int* timeout :
         {&limited.email.timeout_seconds, &limited.telegram.timeout_seconds, &limited.sms.timeout_seconds}) {
      *timeout = std::min(*timeout, longest);
    }
  }
  // The channels an alert would go to, so that the test tries exactly those.
  const auto alerts = detect::alerts_for({now_ms, hostname, "", ""}, contacts);
  // Sized before any thread starts, so each thread writes only its own slot i and no lock is
  // needed.
  std::vector<TestAlertOutcome> outcomes(alerts.size());
  const auto message = test_message(hostname, now_ms);
  {
    // The jthreads join when this block ends, so every slot is filled before the return.
    std::vector<std::jthread> senders;
    for (std::size_t i = 0; i < alerts.size(); ++i) {
      senders.emplace_back([&, i] {
        NetworkSender sender(limited);
        const auto outcome = sender.send(alerts[i].channel, contacts, message);
        outcomes[i].channel = alerts[i].channel;
        outcomes[i].sent = outcome.kind == SendOutcome::Kind::sent;
        if (!outcomes[i].sent) {
          outcomes[i].reason = scrubbed(outcome.reason, {contacts.telegram_bot_token});
        }
      });
    }
  }
  return outcomes;
}

}  // namespace service::deliver
