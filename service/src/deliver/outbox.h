#pragma once
// The outbox table: a delivery row is written in the transaction that writes its alert, and only the worker
// moves it on. A row is "sending" only while its message is handed to the server; a row found "sending" at
// start was interrupted by a crash and goes back to the queue, so it is sent at least once, perhaps twice
// (when the crash came after the server accepted it). A row marked "sent" is never picked up again.

#include "store/sqlite_connection.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace service::deliver {

inline constexpr const char* kEmailChannel = "Email";
inline constexpr const char* kSmsChannel = "SMS";
inline constexpr const char* kTelegramChannel = "Telegram";

struct PendingDelivery {
  std::int64_t id = 0;
  std::int64_t attempts = 0;
  std::int64_t alert_ms = 0;
  std::string type;
  std::string hostname;
  std::string message;
};

struct DeliveryState {
  std::string state;  // queued, sending, sent or failed
  std::optional<std::int64_t> finished_ms;
  std::string reason;
};

// The news a write announces (store::Connection::announce) when it queues a row on the channel.
std::string queued_news(const std::string& channel);

// reason given: the row is recorded as failed at once (the channel cannot be used), never queued. A queued row
// is announced as queued_news(channel), for the delivery worker.
void add_delivery(store::Connection& connection, std::int64_t alert_id, const std::string& channel,
                  const std::string& hostname, const std::string& type, std::int64_t created_ms,
                  const std::optional<std::string>& failed_reason = std::nullopt);

// Whether a delivery for this host and anomaly type was written at or after since_ms.
bool alerted_since(store::Connection& connection, const std::string& hostname, const std::string& type,
                   std::int64_t since_ms);

// Rows left "sending" by a crash go back to the queue, due now. Returns how many.
std::int64_t requeue_interrupted(store::Connection& connection, std::int64_t now_ms);

// Queued rows of a channel due by now_ms, oldest first, with their alerts.
std::vector<PendingDelivery> due_deliveries(store::Connection& connection, const std::string& channel,
                                            std::int64_t now_ms, std::int64_t limit);

// Messages (batches) sent on a channel at or after since_ms, and when the oldest of them went out.
struct SentWindow {
  std::int64_t messages = 0;
  std::optional<std::int64_t> oldest_ms;
};
SentWindow sent_since(store::Connection& connection, const std::string& channel, std::int64_t since_ms);

// Hosts whose rows on a channel were sent at or after since_ms: the hosts its messages named then.
std::set<std::string> hosts_sent_since(store::Connection& connection, const std::string& channel,
                                       std::int64_t since_ms);

void mark_sending(store::Connection& connection, const std::vector<std::int64_t>& ids, std::int64_t batch);
void mark_sent(store::Connection& connection, const std::vector<std::int64_t>& ids, std::int64_t now_ms);
void mark_retry(store::Connection& connection, const std::vector<std::int64_t>& ids, std::int64_t next_ms,
                const std::string& reason);
void mark_failed(store::Connection& connection, const std::vector<std::int64_t>& ids, std::int64_t now_ms,
                 const std::string& reason);

// A server asked for no message on the channel before until_ms (an HTTP 429's retry-after).
void pause_channel(store::Connection& connection, const std::string& channel, std::int64_t until_ms);
// Until when the channel is held; 0 when it never was.
std::int64_t channel_paused_until(store::Connection& connection, const std::string& channel);

// The earliest next attempt of a queued row of the channel.
std::optional<std::int64_t> next_attempt_ms(store::Connection& connection, const std::string& channel);

// The delivery of each of these alerts that has one.
std::map<std::int64_t, DeliveryState> delivery_states(store::Connection& connection,
                                                      const std::vector<std::int64_t>& alert_ids);

}  // namespace service::deliver
