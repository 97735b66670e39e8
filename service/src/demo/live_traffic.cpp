#include "demo/live_traffic.h"

#include "demo/burst_detector.h"
#include "demo/demo_traffic.h"
#include "detect/anomaly_recorder.h"
#include "store/record_writer.h"
#include "store/utc_time.h"

#include <chrono>
#include <optional>

namespace service::demo {
namespace {

// An episode about every 150 events; only kinds whose burst fits four minutes at this rate are played.
constexpr double kEpisodeStartProbability = 1.0 / 150.0;
constexpr double kEpisodeSeconds = 240.0;
constexpr auto kRetryPause = std::chrono::seconds(1);

}  // namespace

LiveTraffic::LiveTraffic(store::Database& database, double rate, std::uint64_t seed, ErrorSink on_error)
    : database_(database), on_error_(std::move(on_error)) {
  thread_ = std::thread([this, rate, seed] { run(rate, seed); });
}

LiveTraffic::~LiveTraffic() { stop(); }

void LiveTraffic::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void LiveTraffic::run(double rate, std::uint64_t seed) {
  // A write that fails (most often another program holding the database's lock longer than the busy timeout)
  // is tried again after a pause; the pauses are logged once per outage.
  bool failing = false;
  const auto retry_after = [&](const qw::Error& error) {
    if (!failing) on_error_("live traffic paused: " + error.message + "; retrying every second");
    failing = true;
    std::unique_lock lock(mutex_);
    return !wake_.wait_for(lock, kRetryPause, [this] { return stopping_; });
  };
  const auto recovered = [&] {
    if (failing) on_error_("live traffic resumed");
    failing = false;
  };

  std::optional<store::Thresholds> thresholds;
  while (!thresholds) {
    const auto configuration =
        database_.read([](store::Connection& connection) { return store::load_configuration(connection); });
    if (configuration) {
      thresholds = configuration->thresholds;
    } else if (!retry_after(configuration.error())) {
      return;
    }
  }
  recovered();
  DemoTraffic traffic(seed, *thresholds, {kEpisodeStartProbability, static_cast<std::int64_t>(rate * kEpisodeSeconds)});
  BurstDetector detector(*thresholds);
  const auto period =
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(1.0 / rate));
  auto due = std::chrono::steady_clock::now() + period;
  std::unique_lock lock(mutex_);
  while (!wake_.wait_until(lock, due, [this] { return stopping_; })) {
    lock.unlock();
    const auto event = traffic.next(store::now_unix_ms());
    const auto anomaly = detector.observe(event);
    for (;;) {
      const auto written = database_.write([&](store::Connection& connection) {
        store::Transaction transaction(connection);
        store::insert_event(connection, event);
        if (anomaly) detect::record_anomaly(connection, *anomaly);
        transaction.commit();
      });
      if (written) break;
      if (!retry_after(written.error())) return;
    }
    recovered();
    due += period;
    // After a stall (a suspended laptop, a long lock), carry on from now rather than catching up in a rush.
    if (due < std::chrono::steady_clock::now()) due = std::chrono::steady_clock::now() + period;
    lock.lock();
  }
}

}  // namespace service::demo
