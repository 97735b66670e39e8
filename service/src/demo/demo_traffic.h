#pragma once
// Plausible security events from a dozen Windows and Linux hosts: logins, failed logins, file activity and the
// odd privilege change, with users, addresses and locations. Now and then an episode starts: one host sees a
// run of events of one burst kind (failed logins, file deletes, creates or modifies) long enough to cross its
// threshold, which is what gives the burst detector something to find.

#include "store/configuration_store.h"
#include "store/records.h"

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace service::demo {

struct EpisodeSettings {
  double start_probability = 0.0;    // chance, per event outside an episode, that one begins
  std::int64_t longest_episode = 0;  // kinds whose threshold needs more events than this never run
};

class DemoTraffic {
 public:
  DemoTraffic(std::uint64_t seed, const store::Thresholds& thresholds, EpisodeSettings episodes);

  store::Event next(std::int64_t unix_ms);
  bool in_episode() const { return episode_.has_value(); }

 private:
  struct Host {
    std::string name;
    std::string operating_system;  // "Windows" or "Linux"
    std::string subnet;            // "10.20.1."
    std::string city;
    std::string country;
  };
  struct Episode {
    std::size_t host;
    std::string event_type;
    std::int64_t remaining;
    std::string attacker_ip;
  };

  store::Event background(std::int64_t unix_ms);
  store::Event episode_event(std::int64_t unix_ms);
  void maybe_start_episode();
  store::Event make_event(std::int64_t unix_ms, const Host& host, const std::string& type,
                          const std::string& forced_ip);

  std::size_t pick(std::size_t count);
  std::string internal_ip(const Host& host);
  std::string external_ip();

  std::mt19937_64 random_;
  std::vector<Host> hosts_;
  std::vector<std::pair<std::string, std::int64_t>> episode_kinds_;  // event type, events needed
  EpisodeSettings episodes_;
  std::optional<Episode> episode_;
};

}  // namespace service::demo
