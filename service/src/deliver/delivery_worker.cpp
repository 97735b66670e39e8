#include "deliver/delivery_worker.h"

#include "store/utc_time.h"

#include <algorithm>
#include <chrono>

namespace service::deliver {
namespace {

// New rows are noticed by looking this often; a queued alert waits at most this long for its first attempt.
constexpr std::int64_t kPollMs = 200;
constexpr std::int64_t kDatabaseRetryMs = 1000;
constexpr std::int64_t kMostInOneDigest = 1000;

std::string alerts_text(std::size_t n) { return std::to_string(n) + (n == 1 ? " alert" : " alerts"); }

}  // namespace

DeliveryWorker::DeliveryWorker(store::Database& database, DeliverySettings settings, Sender& sender, Log log,
                               std::uint64_t seed, Clock clock)
    : database_(database),
      settings_(std::move(settings)),
      sender_(sender),
      log_(std::move(log)),
      clock_(clock ? std::move(clock) : Clock(store::now_unix_ms)),
      random_(seed) {}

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

std::int64_t DeliveryWorker::backoff_ms(std::int64_t attempts) {
  const std::int64_t first = settings_.retry.first_delay_seconds * 1000LL;
  const std::int64_t most = settings_.retry.max_delay_seconds * 1000LL;
  std::int64_t delay = first;
  for (std::int64_t i = 1; i < attempts && delay < most; ++i) delay *= 2;
  delay = std::min(delay, most);
  // Half fixed, half random: retries of many rows after one outage spread out instead of arriving together.
  std::uniform_int_distribution<std::int64_t> jitter(0, delay / 2);
  return delay - delay / 2 + jitter(random_);
}

std::int64_t DeliveryWorker::run_channel(const std::string& channel, std::int64_t now_ms) {
  const std::int64_t idle = now_ms + kPollMs;
  if (stop_requested_) return idle;
  if (const auto paused = paused_until_.find(channel); paused != paused_until_.end() && paused->second > now_ms) {
    return std::min(idle, paused->second);
  }
  const std::int64_t window_ms = settings_.rate_limit.window_seconds * 1000LL;
  struct Plan {
    std::vector<PendingDelivery> due;
    SentWindow window;
    store::Contacts contacts;
  };
  const auto plan = database_.read([&](store::Connection& c) {
    Plan p;
    p.due = due_deliveries(c, channel, now_ms, kMostInOneDigest);
    if (!p.due.empty()) {
      p.window = sent_since(c, channel, now_ms - window_ms + 1);
      p.contacts = store::load_configuration(c).contacts;
    }
    return p;
  });
  if (!plan) {
    log_("delivery: cannot read the outbox: " + plan.error().message);
    return now_ms + kDatabaseRetryMs;
  }
  if (plan->due.empty()) return idle;
  const std::int64_t budget = settings_.rate_limit.max_messages - plan->window.messages;
  if (budget <= 0) return std::max(now_ms + 1, plan->window.oldest_ms.value_or(now_ms) + window_ms);

  // More waiting than the window still allows: all of them in one message.
  std::vector<PendingDelivery> group;
  if (static_cast<std::int64_t>(plan->due.size()) <= budget) {
    group.push_back(plan->due.front());
  } else {
    group = plan->due;
  }
  std::vector<std::int64_t> ids;
  std::int64_t attempts = 0;
  for (const auto& d : group) {
    ids.push_back(d.id);
    attempts = std::max(attempts, d.attempts);
  }
  if (const auto marked = database_.write([&](store::Connection& c) { mark_sending(c, ids, ids.front()); }); !marked) {
    log_("delivery: cannot mark deliveries as sending: " + marked.error().message);
    return now_ms + kDatabaseRetryMs;
  }

  const auto message = group.size() == 1 ? alert_message(group.front()) : digest_message(group, now_ms);
  const auto outcome = sender_.send(channel, plan->contacts, message);
  const std::string what = channel + " message for " + alerts_text(group.size());
  // Whatever happens to the marking below, the outcome decides: a row left "sending" is resent after a restart.
  for (;;) {
    const auto finish_ms = std::max(now_ms, clock_());
    const auto marked = database_.write([&](store::Connection& c) {
      switch (outcome.kind) {
        case SendOutcome::Kind::sent:
          mark_sent(c, ids, finish_ms);
          break;
        case SendOutcome::Kind::give_up:
          mark_failed(c, ids, finish_ms, outcome.reason);
          break;
        case SendOutcome::Kind::retry:
          if (attempts + 1 >= settings_.retry.max_attempts) {
            mark_failed(c, ids, finish_ms,
                        "gave up after " + std::to_string(attempts + 1) + " attempts: " + outcome.reason);
          } else {
            const auto delay = outcome.retry_after_ms ? *outcome.retry_after_ms : backoff_ms(attempts + 1);
            mark_retry(c, ids, now_ms + delay, outcome.reason);
          }
          break;
      }
    });
    if (marked) break;
    log_("delivery: cannot record the outcome of a " + what + ": " + marked.error().message);
    std::unique_lock lock(mutex_);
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
      if (outcome.retry_after_ms) paused_until_[channel] = now_ms + *outcome.retry_after_ms;
      break;
  }
  return now_ms;
}

std::int64_t DeliveryWorker::run_once(std::int64_t now_ms) {
  std::int64_t next = now_ms + kPollMs;
  for (const char* channel : {kEmailChannel, kTelegramChannel, kSmsChannel}) {
    next = std::min(next, run_channel(channel, now_ms));
  }
  return next;
}

void DeliveryWorker::start() {
  recover(clock_());
  thread_ = std::thread([this] { loop(); });
}

void DeliveryWorker::begin_stop() { stop_requested_ = true; }

void DeliveryWorker::stop() {
  begin_stop();
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void DeliveryWorker::wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  wake_.notify_all();
}

void DeliveryWorker::loop() {
  for (;;) {
    const auto now_ms = clock_();
    const auto next = run_once(now_ms);
    std::unique_lock lock(mutex_);
    if (stopping_) return;
    if (next <= now_ms) continue;
    wake_.wait_for(lock, std::chrono::milliseconds(next - now_ms), [this] { return stopping_ || woken_; });
    woken_ = false;
    if (stopping_) return;
  }
}

}  // namespace service::deliver
