#pragma once
// The thread that empties the outbox: per channel, oldest first, one message at a time.
// - A channel sends at most rateLimit.maxMessages messages within rateLimit.windowSeconds. When more alerts
//   wait than the window still allows, they go out together as one digest.
// - A failure that may pass is retried with exponential back-off and jitter (or after the server's own
//   retry-after); a refusal for good (a 4xx other than 429, a 5xx SMTP reply) and the last allowed attempt
//   end the delivery as failed with the reason.
// - At least once across crashes: see outbox.h.

#include "deliver/delivery_settings.h"
#include "deliver/senders.h"
#include "store/database.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>

namespace service::deliver {

class DeliveryWorker {
 public:
  using Log = std::function<void(const std::string&)>;
  using Clock = std::function<std::int64_t()>;  // Unix milliseconds
  DeliveryWorker(store::Database& database, DeliverySettings settings, Sender& sender, Log log, std::uint64_t seed,
                 Clock clock = {});
  DeliveryWorker(const DeliveryWorker&) = delete;
  DeliveryWorker& operator=(const DeliveryWorker&) = delete;
  ~DeliveryWorker();

  // Puts rows a crash left "sending" back in the queue. Called by start(); tests call it directly.
  void recover(std::int64_t now_ms);
  // One round: at most one message per channel. Returns when a round is next worth running (now_ms when more
  // is due at once).
  std::int64_t run_once(std::int64_t now_ms);

  void start();
  // No new message is started after this; one under way finishes (see stop).
  void begin_stop();
  // Waits for a message being sent (at most the channel's timeout; deliver::abort_transfers cuts it short).
  void stop();
  // New deliveries were queued: look now rather than at the next planned time.
  void wake();

 private:
  std::int64_t run_channel(const std::string& channel, std::int64_t now_ms);
  std::int64_t backoff_ms(std::int64_t attempts);
  void loop();

  store::Database& database_;
  DeliverySettings settings_;
  Sender& sender_;
  Log log_;
  Clock clock_;
  std::mt19937_64 random_;
  std::map<std::string, std::int64_t> paused_until_;  // a server's retry-after holds the whole channel

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::atomic<bool> stop_requested_{false};
  bool woken_ = false;
  std::thread thread_;
};

}  // namespace service::deliver
