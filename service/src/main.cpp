// quellwatch-service: options, database, optional seeding and live traffic, then HTTP until SIGINT/SIGTERM.

#include "demo/demo_seeder.h"
#include "demo/live_traffic.h"
#include "http/api_server.h"
#include "options.h"
#include "store/database.h"
#include "store/utc_time.h"

#include <pthread.h>
#include <sys/stat.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

namespace {

std::mutex log_mutex;

void log_line(const std::string& line) {
  std::lock_guard lock(log_mutex);
  std::fprintf(stderr, "%s %s\n", service::store::iso_utc_millis(service::store::now_unix_ms()).c_str(), line.c_str());
}

// Everything from opening the database to the end of serving; the first error ends it.
qw::Status serve(const service::Options& options, const std::string& database_path, const sigset_t& stop_signals) {
  auto opened = service::store::Database::open(database_path);
  if (!opened) return qw::fail(opened.error().message);
  auto& database = **opened;
  log_line("database " + database_path);

  if (options.seed_demo || options.seed_events) {
    const auto started = std::chrono::steady_clock::now();
    const auto count = options.seed_events.value_or(service::demo::kDemoEventCount);
    const auto summary = service::demo::seed_demo(database, count, service::store::now_unix_ms(),
                                                  static_cast<std::uint64_t>(count) * 7919);
    if (!summary) return qw::fail("seeding demo data failed: " + summary.error().message);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (summary->events == 0) {
      log_line("the database already holds events; not seeding");
    } else {
      char timing[32];
      std::snprintf(timing, sizeof timing, "%.2f", seconds);
      log_line("seeded " + std::to_string(summary->events) + " events, " + std::to_string(summary->anomalies) +
               " anomalies, " + std::to_string(summary->alerts) + " alerts in " + timing + " s");
    }
  }

  service::http::ApiServer server(database, {options.allowed_origins,
                                             options.plain_scan_search ? service::store::SearchMethod::plain_scan
                                                                       : service::store::SearchMethod::full_text_index,
                                             log_line, options.keep_search_counts});
  const auto port = server.bind(options.port);
  if (!port) return qw::fail(port.error().message);
  std::unique_ptr<service::demo::LiveTraffic> live;
  if (options.live_rate > 0) {
    live = std::make_unique<service::demo::LiveTraffic>(
        database, options.live_rate, static_cast<std::uint64_t>(service::store::now_unix_ms()), log_line);
  }

  std::thread([&server, stop_signals] {
    int received = 0;
    sigwait(&stop_signals, &received);
    log_line(std::string("stopping on ") + strsignal(received));
    // A signal in the first instant may come before the server has started listening.
    while (!server.running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    server.stop();
  }).detach();

  std::printf("listening on http://127.0.0.1:%d\n", *port);
  std::fflush(stdout);
  const auto served = server.run();
  if (live) live->stop();
  return served;
}

}  // namespace

int main(int argc, char** argv) {
  // Whatever this process creates (the database, its -wal and -shm made by SQLite, directories) is its owner's
  // alone from the start, however its path was reached; the explicit modes stay beside this.
  ::umask(077);
  const auto parsed = service::parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed) {
    std::fprintf(stderr, "quellwatch-service: %s\nTry 'quellwatch-service --help'.\n", parsed.error().message.c_str());
    return 2;
  }
  const auto& options = *parsed;
  if (options.help) {
    std::cout << service::usage_text();
    return 0;
  }

  std::string database_path = options.database_path;
  if (database_path.empty()) {
    const auto fallback = service::default_database_path(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    if (!fallback) {
      std::fprintf(stderr, "quellwatch-service: neither XDG_DATA_HOME nor HOME is set; give --db PATH\n");
      return 1;
    }
    database_path = *fallback;
  }

  // Every thread started from here on inherits the blocked signals; one thread waits for them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  if (const auto served = serve(options, database_path, stop_signals); !served) {
    std::fprintf(stderr, "quellwatch-service: %s\n", served.error().message.c_str());
    return 1;
  }
  return 0;
}
