/*
 * Parses the command line into Options and rejects the first bad argument with a message that
 * names it. parse_options walks the arguments once; it splits a long option written as
 * --name=value at its first '=', and each option that takes a value reads it either from there or
 * by consuming the next argument. Two strict number readers back the numeric options, and
 * default_database_path picks the database location from the environment values it is given.
 */
#include "options.h"

#include "http/access_policy.h"

#include <charconv>
#include <cmath>

namespace service {
namespace {

// The upper bound for --live, in events per second.
constexpr double kFastestLiveRate = 1000;

// Accepts only the whole string as a number: "", "12abc", " 5" and "+5" are all rejected, and so
// is a value too large for long long, which from_chars reports as out of range.
std::optional<long long> whole_number(const std::string& text) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Works like whole_number, but also rejects "inf" and "nan", which from_chars accepts and isfinite
// then refuses.
std::optional<double> decimal_number(const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::string usage_text() {
  return R"(Usage: quellwatch-service [options]

The Quellwatch monitoring service: records logins, sudo and su from the systemd journal (this machine's, and
other hosts' through systemd-journal-remote), locates their addresses, and answers the desktop console over
HTTP/JSON on 127.0.0.1, backed by a SQLite database. With --seed-demo or --live it plays made-up demo data
instead, and the real sources stay off.

Options:
  --settings PATH        settings file (default /etc/quellwatch/service.json; see below)
  --db PATH              database file (default: $XDG_DATA_HOME/quellwatch-standin/standin.db,
                         or ~/.local/share/quellwatch-standin/standin.db)
  --port N               port on 127.0.0.1 (default 5213; 0 picks a free port)
  --seed-demo            fill an empty database with a week of demo events and the anomalies found in them
  --live RATE            add RATE demo events per second while running (default 0: none)
  --allow-origin ORIGIN  also allow requests from this web origin, e.g. http://localhost:5173 (repeatable);
                         the Linux console's origin (quellwatch://localhost) is always allowed, any other
                         only when named here
  --send-test-alert      send a test alert to the stored contacts on every configured channel, print each
                         channel's outcome and exit (status 0 when all were sent)
  --demo-only            watch nothing on this machine: serve the database and demo data only
  --help                 show this text

The lists' startDate and endDate are days of this machine's own time zone (TZ), as the console on the same
machine shows them.

Benchmark options:
  --seed-events N        like --seed-demo, with N events instead of 5000
  --no-fts               answer searches by scanning the tables instead of using the full-text index
  --no-count-cache       count every search in full, as for the first request of each search
)";
}

qw::Result<Options> parse_options(const std::vector<std::string>& arguments) {
  Options options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string name = arguments[i];
    std::optional<std::string> inline_value;
    // Only a name that starts with "--" is split, and only at its first '=': "--port=80" becomes
    // "--port" with value "80", while "-h=x" stays whole and is reported as unknown.
    if (const auto equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
      inline_value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    // Prefers the inline value; otherwise it consumes the next argument by advancing i, so "--db
    // --port" takes "--port" as the path. At the end of the list it yields nothing.
    auto value = [&]() -> std::optional<std::string> {
      if (inline_value) return inline_value;
      if (i + 1 < arguments.size()) return arguments[++i];
      return std::nullopt;
    };
    // A flag written with a value, such as "--seed-demo=1", fails this check and falls through to
    // "unknown option: --seed-demo=1".
    auto takes_no_value = [&]() { return !inline_value.has_value(); };

    // --help takes no such check, so "--help=x" still sets help.
    if (name == "--help" || name == "-h") {
      options.help = true;
    } else if (name == "--seed-demo" && takes_no_value()) {
      options.seed_demo = true;
    } else if (name == "--no-fts" && takes_no_value()) {
      options.plain_scan_search = true;
    } else if (name == "--no-count-cache" && takes_no_value()) {
      options.keep_search_counts = false;
    } else if (name == "--send-test-alert" && takes_no_value()) {
      options.send_test_alert = true;
    } else if (name == "--demo-only" && takes_no_value()) {
      options.demo_only = true;
    } else if (name == "--settings") {
      const auto path = value();
      // An empty inline value, as in "--db=", is rejected just like a missing one.
      if (!path || path->empty()) return qw::fail("--settings needs a file path");
      options.settings_path = *path;
    } else if (name == "--db") {
      const auto path = value();
      if (!path || path->empty()) return qw::fail("--db needs a file path");
      options.database_path = *path;
    } else if (name == "--port") {
      const auto text = value();
      const auto port = text ? whole_number(*text) : std::nullopt;
      // Port 0 is allowed and means any free port; a repeated option keeps its last value.
      if (!port || *port < 0 || *port > 65535) return qw::fail("--port needs a number from 0 to 65535");
      options.port = static_cast<int>(*port);
    } else if (name == "--live") {
      const auto text = value();
      const auto rate = text ? decimal_number(*text) : std::nullopt;
      // 0 is accepted and means no live traffic; fractions such as 0.5 are accepted too.
      if (!rate || *rate < 0 || *rate > kFastestLiveRate) {
        return qw::fail("--live needs a number of events per second from 0 to 1000, e.g. 0.5");
      }
      options.live_rate = *rate;
    } else if (name == "--seed-events") {
      const auto text = value();
      const auto count = text ? whole_number(*text) : std::nullopt;
      if (!count || *count < 1 || *count > 100'000'000) {
        return qw::fail("--seed-events needs a number of events from 1 to 100000000");
      }
      options.seed_events = *count;
    } else if (name == "--allow-origin") {
      const auto origin = value();
      if (!origin || !http::is_well_formed_origin(*origin)) {
        return qw::fail("--allow-origin needs an origin such as http://localhost:5173 (scheme://host[:port])");
      }
      // Unlike the other options, --allow-origin accumulates every value it is given.
      options.allowed_origins.push_back(*origin);
    } else {
      return qw::fail("unknown option: " + arguments[i]);
    }
  }
  return options;
}

// XDG_DATA_HOME counts only when it is an absolute path; otherwise HOME is used if it is
// non-empty. For example, XDG_DATA_HOME "data" with HOME "/home/u" gives
// "/home/u/.local/share/quellwatch-standin/standin.db".
std::optional<std::string> default_database_path(const char* xdg_data_home, const char* home) {
  std::string base;
  if (xdg_data_home != nullptr && xdg_data_home[0] == '/') {
    base = xdg_data_home;
  } else if (home != nullptr && home[0] != '\0') {
    base = std::string(home) + "/.local/share";
  } else {
    return std::nullopt;
  }
  return base + "/quellwatch-standin/standin.db";
}

}  // namespace service
