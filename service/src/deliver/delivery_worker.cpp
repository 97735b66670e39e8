/*
 * Empties the outbox for the three channels. Each channel's thread claims due rows in a write
 * transaction, sends one message through Sender, records the outcome, and then sleeps until the
 * returned due time or a wake-up. run_channel is the round shared by those threads and by
 * run_once: it returns the next time worth trying, and loop turns that into a timed or untimed
 * wait on wake_. The database listener calls wake with a news text, which flags the matching
 * channel under mutex_. start recovers interrupted rows before any thread runs, and stop drops the
 * listener before joining the threads.
 */
#include "deliver/delivery_worker.h"

#include "deliver/digest.h"
#include "store/utc_time.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace service::deliver {
namespace {

// Wait before touching the database again after a write failed, both when claiming and when
// recording an outcome.
constexpr std::int64_t kDatabaseRetryMs = 1000;
// Caps how many due rows one claim reads, and so how many alerts one digest can cover.
constexpr std::int64_t kMostInOneDigest = 1000;

}  // namespace

// An empty clock falls back to store::now_unix_ms.
DeliveryWorker::DeliveryWorker(store::Database& database, DeliverySettings settings, Sender& sender, Log log,
                               std::uint64_t seed, Clock clock)
    : database_(database),
      settings_(std::move(settings)),
      sender_(sender),
      log_(std::move(log)),
      clock_(clock ? std::move(clock) : Clock(store::now_unix_ms)) {
  // Channels get seed plus their index (email seed, telegram seed+1, sms seed+2), so their jitter
  // sequences differ while a fixed seed keeps tests repeatable.
  for (const char* name : {kEmailChannel, kTelegramChannel, kSmsChannel}) {
    channels_.emplace_back(name, seed + channels_.size());
  }
}

// stop returns at once when it already ran, so an explicit stop before destruction makes this a
// no-op.
DeliveryWorker::~DeliveryWorker() { stop(); }

void DeliveryWorker::recover(std::int64_t now_ms) {
  const auto requeued = database_.write([&](store::Connection& c) { return requeue_interrupted(c, now_ms); });
  if (!requeued) {
    log_("delivery: cannot requeue interrupted deliveries: " + requeued.error().message);
  } else if (*requeued > 0) {
    // Their messages may have been taken by the server just before the crash: at least once, perhaps twice.
    log_("delivery: " + std::to_string(*requeued) + " deliveries interrupted by a stop are queued again");
  }
}

// Doubles the first delay once per earlier attempt and stops doubling at the cap. Example with 10
// s and 1800 s: attempts 3 goes 10, 20, 40 s, and the result falls between 20 and 40 s.
std::int64_t DeliveryWorker::backoff_ms(Channel& channel, std::int64_t attempts) {
  const std::int64_t first = settings_.retry.first_delay_seconds * 1000LL;
  const std::int64_t most = settings_.retry.max_delay_seconds * 1000LL;
  std::int64_t delay = first;
  for (std::int64_t i = 1; i < attempts && delay < most; ++i) delay *= 2;
  delay = std::min(delay, most);
  // Half fixed, half random: retries of many rows after one outage spread out instead of arriving together.
  std::uniform_int_distribution<std::int64_t> jitter(0, delay / 2);
  // delay - delay/2 rather than delay/2 keeps an odd millisecond in the fixed half.
  return delay - delay / 2 + jitter(channel.random);
}

std::int64_t DeliveryWorker::run_channel(Channel& channel, std::int64_t now_ms) {
  // After begin_stop no claim is made, so no new message starts.
  if (stop_requested_) return kIdle;
  const std::int64_t window_ms = settings_.rate_limit.window_seconds * 1000LL;
  struct Claim {
    std::optional<Batch> batch;
    std::vector<std::int64_t> ids;  // the batch's rows
    std::int64_t attempts = 0;      // the most any of them had
    store::Contacts contacts;
    std::int64_t next = kIdle;
  };
  // Chosen and marked in one transaction on the writer connection, which also puts this read after the
  // transaction that queued the row this thread was woken for.
  const auto claim = database_.write([&](store::Connection& c) {
    Claim claim;
    store::Transaction transaction(c);
    // A server's retry-after pauses the whole channel; until the pause ends the round only reports
    // when it will.
    if (const auto paused = channel_paused_until(c, channel.name); paused > now_ms) {
      claim.next = paused;
      return claim;
    }
    const auto due = due_deliveries(c, channel.name, now_ms, kMostInOneDigest);
    if (due.empty()) {
      // Nothing due now: the earliest future attempt, or kIdle so the thread waits for a wake-up.
      claim.next = next_attempt_ms(c, channel.name).value_or(kIdle);
      return claim;
    }
    // The window is the last window_ms milliseconds including now: with 300 s, a message sent
    // exactly 300000 ms ago no longer counts.
    const std::int64_t since = now_ms - window_ms + 1;
    const auto window = sent_since(c, channel.name, since);
    const std::int64_t budget = settings_.rate_limit.max_messages - window.messages;
    if (budget <= 0) {
      // Waits until the oldest counted send leaves the window, and at least until now_ms+1 so the
      // loop's wait is never zero and it does not spin.
      claim.next = std::max(now_ms + 1, window.oldest_ms.value_or(now_ms) + window_ms);
      return claim;
    }
    // Loaded only when next_batch needs it, that is when more rows are due than the budget allows.
    const auto named = [&] { return hosts_sent_since(c, channel.name, since); };
    claim.batch = next_batch(due, budget, named, message_size_limit(channel.name), now_ms);
    claim.contacts = store::load_configuration(c).contacts;
    for (const auto& row : claim.batch->rows) {
      claim.ids.push_back(row.id);
      // The batch's attempt count is the highest among its rows, so a digest mixing fresh and
      // retried rows follows its most retried row.
      claim.attempts = std::max(claim.attempts, row.attempts);
    }
    mark_sending(c, claim.ids, claim.ids.front());
    transaction.commit();
    // A send is about to happen, so another round is due at once afterwards.
    claim.next = now_ms;
    return claim;
  });
  if (!claim) {
    log_("delivery: cannot claim from the outbox: " + claim.error().message);
    return now_ms + kDatabaseRetryMs;
  }
  // No batch means paused, nothing due or the budget spent; next holds when to look again.
  if (!claim->batch) return claim->next;

  const auto& ids = claim->ids;
  const auto attempts = claim->attempts;
  // The transfer runs after the claiming write has returned, not inside it.
  const auto outcome = sender_.send(channel.name, claim->contacts, claim->batch->message);
  const std::string what = channel.name + " message for " + alerts_text(ids.size());
  // Waits count from the answer, however long it took to come.
  const auto answered_ms = std::max(now_ms, clock_());
  std::optional<std::int64_t> retry_ms;
  // Example with maxAttempts 10: if the batch's rows have at most 8 attempts, this is the 9th and
  // is retried; at 9 this 10th attempt is the last and the rows are marked failed.
  if (outcome.kind == SendOutcome::Kind::retry && attempts + 1 < settings_.retry.max_attempts) {
    // The server's retry-after wins over the computed back-off.
    retry_ms = answered_ms + (outcome.retry_after_ms ? *outcome.retry_after_ms : backoff_ms(channel, attempts + 1));
  }
  // Whatever happens to the marking below, the outcome decides: a row left "sending" is resent after a restart.
  for (;;) {
    const auto marked = database_.write([&](store::Connection& c) {
      switch (outcome.kind) {
        case SendOutcome::Kind::sent:
          mark_sent(c, ids, answered_ms);
          break;
        case SendOutcome::Kind::give_up:
          mark_failed(c, ids, answered_ms, outcome.reason);
          break;
        case SendOutcome::Kind::retry: {
          // The retry marking and the channel pause are committed together.
          store::Transaction transaction(c);
          if (retry_ms) {
            mark_retry(c, ids, *retry_ms, outcome.reason);
          } else {
            mark_failed(c, ids, answered_ms,
                        "gave up after " + std::to_string(attempts + 1) + " attempts: " + outcome.reason);
          }
          if (outcome.retry_after_ms) pause_channel(c, channel.name, answered_ms + *outcome.retry_after_ms);
          transaction.commit();
          break;
        }
      }
    });
    if (marked) break;
    log_("delivery: cannot record the outcome of a " + what + ": " + marked.error().message);
    std::unique_lock lock(mutex_);
    // Retries every second until the marking succeeds or stop begins; on stop the rows are left
    // "sending" and recover queues them again at the next start.
    if (wake_.wait_for(lock, std::chrono::milliseconds(kDatabaseRetryMs), [this] { return stopping_; })) break;
  }
  switch (outcome.kind) {
    case SendOutcome::Kind::sent:
      log_("delivery: " + what + " sent");
      break;
    case SendOutcome::Kind::give_up:
      log_("delivery: " + what + " failed: " + outcome.reason);
      break;
    case SendOutcome::Kind::retry:
      log_("delivery: " + what + " not sent (attempt " + std::to_string(attempts + 1) + "): " + outcome.reason);
      break;
  }
  // now_ms rather than the answer time: more rows may already be due, so the next round starts
  // without waiting.
  return now_ms;
}

std::int64_t DeliveryWorker::run_once(std::int64_t now_ms) {
  std::int64_t next = kIdle;
  // Channels run one after another on this thread; the earliest next time wins.
  for (auto& channel : channels_) next = std::min(next, run_channel(channel, now_ms));
  return next;
}

void DeliveryWorker::start() {
  // Recovery runs before any thread starts, so rows left "sending" are back in the queue before
  // the first claim.
  recover(clock_());
  listening_ = database_.listen([this](const std::string& news) { wake(news); });
  // Each thread keeps a reference to its Channel, which is why channels_ never changes after
  // construction.
  for (auto& channel : channels_) channel.thread = std::thread([this, &channel] { loop(channel); });
}

void DeliveryWorker::begin_stop() { stop_requested_ = true; }

void DeliveryWorker::stop() {
  begin_stop();
  {
    std::lock_guard lock(mutex_);
    // A second call, such as the destructor's after an explicit stop, returns here.
    if (stopping_) return;
    stopping_ = true;
  }
  // Not under mutex_: the listener's calls take it.
  listening_.reset();
  wake_.notify_all();
  for (auto& channel : channels_) {
    if (channel.thread.joinable()) channel.thread.join();
  }
}

void DeliveryWorker::wake(const std::string& news) {
  {
    std::lock_guard lock(mutex_);
    // woken stays set until that channel's loop clears it at the start of its next round;
    // notify_all wakes every waiting thread, and the others sleep again because their predicate is
    // still false.
    for (auto& c : channels_) c.woken = c.woken || c.news == news;
  }
  wake_.notify_all();
}

void DeliveryWorker::loop(Channel& channel) {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      channel.woken = false;  // a row queued from here on brings another round
    }
    const auto now_ms = clock_();
    const auto next = run_channel(channel, now_ms);
    std::unique_lock lock(mutex_);
    const auto woken = [&] { return stopping_ || channel.woken; };
    // kIdle: sleep until a wake-up or stop. A due time at or before now_ms: skip the wait and run
    // another round at once.
    if (next == kIdle) {
      wake_.wait(lock, woken);
    } else if (next > now_ms) {
      wake_.wait_for(lock, std::chrono::milliseconds(next - now_ms), woken);
    }
  }
}

}  // namespace service::deliver
