#pragma once
// The threads that empty the outbox: one per channel, so a slow or dead server delays only its own channel.
// - A channel sends at most rateLimit.maxMessages messages within rateLimit.windowSeconds; alerts beyond that
//   wait and go out in digests (digest.h).
// - A failure that may pass is retried with exponential back-off and jitter, or after the server's own
//   retry-after, both counted from the server's answer; a refusal for good (a 4xx other than 429, a 5xx SMTP
//   reply) and the last allowed attempt end the delivery as failed with the reason.
// - A channel's thread sleeps until its next due time (a retry, the window opening) or until a write on the
//   database queued a row for it (outbox.h, queued_news); it does not poll. After a restart the due times come from the
//   outbox.
// - Rows are chosen and marked "sending" in one write transaction; each channel's thread claims only its own
//   channel's rows. At least once across crashes: see outbox.h.

#include "deliver/delivery_settings.h"
#include "deliver/outbox.h"
#include "deliver/senders.h"
#include "store/database.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace service::deliver {

class DeliveryWorker {
 public:
  using Log = std::function<void(const std::string&)>;  // called from the channels' threads at once
  using Clock = std::function<std::int64_t()>;          // Unix milliseconds
  // run_once's answer when nothing is queued: only a newly queued row starts another round.
  static constexpr std::int64_t kIdle = std::numeric_limits<std::int64_t>::max();

  DeliveryWorker(store::Database& database, DeliverySettings settings, Sender& sender, Log log, std::uint64_t seed,
                 Clock clock = {});
  DeliveryWorker(const DeliveryWorker&) = delete;
  DeliveryWorker& operator=(const DeliveryWorker&) = delete;
  ~DeliveryWorker();

  // Puts rows a crash left "sending" back in the queue. Called by start(); tests call it directly.
  void recover(std::int64_t now_ms);
  // One round of each channel in turn on the calling thread, for tests that drive their own clock: at most one
  // message per channel. Returns when a round is next worth running: now_ms when more is due at once, kIdle
  // when nothing is queued.
  std::int64_t run_once(std::int64_t now_ms);

  void start();
  // No new message is started after this; one under way finishes (see stop).
  void begin_stop();
  // Waits for messages being sent (at most the channel's timeout; deliver::abort_transfers cuts them short).
  void stop();

 private:
  struct Channel {
    Channel(std::string channel_name, std::uint64_t seed)
        : name(std::move(channel_name)), news(queued_news(name)), random(seed) {}
    std::string name;
    std::string news;  // announced when a row is queued for it
    std::mt19937_64 random;
    bool woken = false;  // a row was queued since the round began; guarded by mutex_
    std::thread thread;
  };

  std::int64_t run_channel(Channel& channel, std::int64_t now_ms);
  std::int64_t backoff_ms(Channel& channel, std::int64_t attempts);
  void loop(Channel& channel);
  void wake(const std::string& news);

  store::Database& database_;
  DeliverySettings settings_;
  Sender& sender_;
  Log log_;
  Clock clock_;
  std::vector<Channel> channels_;  // fixed at construction: the threads hold references
  std::unique_ptr<store::Database::Listening> listening_;

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::atomic<bool> stop_requested_{false};
};

}  // namespace service::deliver
