#pragma once
// The command line of quellwatch-service.

#include <qw/result.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace service {

struct Options {
  std::string database_path;  // empty: the default under the user's data directory
  int port = 5213;
  bool seed_demo = false;
  std::optional<std::int64_t> seed_events;  // bench: fill an empty database with this many events
  double live_rate = 0;                     // events per second; 0: no live traffic
  std::vector<std::string> allowed_origins;
  bool plain_scan_search = false;  // bench: serve searches without the full-text index
  bool keep_search_counts = true;  // bench: false counts every search in full
  std::string settings_path;       // empty: the default settings file, which may be absent
  bool send_test_alert = false;    // send one test message on each configured channel, print the outcomes, exit
  bool help = false;
  bool demo_only = false;  // no real sources: demo data and the API alone
  // Made-up data only (--demo-only, --seed-demo, --seed-events, --live): the real sources stay off, so demo and real
  // events never mix in one database.
  bool demo_mode() const { return demo_only || seed_demo || seed_events.has_value() || live_rate > 0; }
};

// The options, or a message that starts with the option it is about.
qw::Result<Options> parse_options(const std::vector<std::string>& arguments);

std::string usage_text();

// $XDG_DATA_HOME/quellwatch-standin/standin.db, else ~/.local/share/quellwatch-standin/standin.db.
std::optional<std::string> default_database_path(const char* xdg_data_home, const char* home);

}  // namespace service
