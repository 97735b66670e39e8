#include "demo/demo_seeder.h"

#include "demo/burst_detector.h"
#include "demo/demo_traffic.h"
#include "detect/anomaly_recorder.h"
#include "store/record_writer.h"

#include <algorithm>
#include <random>
#include <vector>

namespace service::demo {
namespace {

// About a dozen episodes whatever the size, each dense enough to fit the detector's five-minute window.
constexpr double kEpisodesPerSeed = 12.0;
constexpr double kLongestEpisodeGapMs = 2500.0;

}  // namespace

qw::Result<SeedSummary> seed_demo(store::Database& database, std::int64_t event_count, std::int64_t now_ms,
                                  std::uint64_t seed) {
  return database.write([&](store::Connection& connection) {
    SeedSummary summary;
    if (event_count <= 0 || store::has_events(connection)) return summary;
    const auto thresholds = store::load_configuration(connection).thresholds;

    DemoTraffic traffic(seed, thresholds, {kEpisodesPerSeed / static_cast<double>(event_count), std::int64_t{1} << 40});
    BurstDetector detector(thresholds);
    // Background events keep to an even schedule over the week (with jitter), so the data ends now
    // however many episode events, which follow each other within seconds, were squeezed in.
    std::mt19937_64 timing(seed ^ 0x9e3779b97f4a7c15ULL);
    const double slot_ms = static_cast<double>(kSeedSpanMs) / static_cast<double>(event_count);
    std::uniform_real_distribution<double> jitter(0.0, slot_ms);
    std::uniform_real_distribution<double> episode_gap(0.0, std::min(slot_ms, kLongestEpisodeGapMs));
    const double start_ms = static_cast<double>(now_ms - kSeedSpanMs);

    double clock_ms = start_ms;
    std::vector<store::Anomaly> anomalies;
    const auto next_event = [&]() -> std::optional<store::Event> {
      if (summary.events >= event_count) return std::nullopt;
      const bool episode_running = traffic.in_episode();
      clock_ms = episode_running
                     ? clock_ms + episode_gap(timing)
                     : std::max(clock_ms, start_ms + slot_ms * static_cast<double>(summary.events) + jitter(timing));
      ++summary.events;
      auto event = traffic.next(std::min(now_ms, static_cast<std::int64_t>(clock_ms)));
      if (auto anomaly = detector.observe(event)) anomalies.push_back(std::move(*anomaly));
      return event;
    };
    // One transaction for events, anomalies and alerts: a seed stopped half way leaves nothing behind, so the
    // next start seeds afresh.
    const auto record_anomalies = [&] {
      for (const auto& anomaly : anomalies) {
        summary.alerts += static_cast<std::int64_t>(detect::record_anomaly(connection, anomaly, {.deliver = false}));
      }
    };
    summary.events = store::bulk_load_events(connection, next_event, record_anomalies);
    summary.anomalies = static_cast<std::int64_t>(anomalies.size());
    return summary;
  });
}

}  // namespace service::demo
