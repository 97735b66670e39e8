// quellwatch-service: options, database, optional seeding and live traffic, then HTTP until SIGINT/SIGTERM.

#include "deliver/curl_transfer.h"
#include "deliver/delivery_worker.h"
#include "deliver/senders.h"
#include "deliver/test_alert.h"
#include "demo/demo_seeder.h"
#include "demo/live_traffic.h"
#include "detect/anomaly_recorder.h"
#include "detect/detector.h"
#include "geo/ip_locator.h"
#include "http/api_server.h"
#include "options.h"
#include "platform/local_host.h"
#include "settings/service_settings.h"
#include "sources/files/file_watcher.h"
#include "sources/journal/journal_sources.h"
#include "sources/source_status.h"
#include "store/database.h"
#include "store/retention_keeper.h"
#include "store/utc_time.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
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

#include <unistd.h>

namespace {

// Serializes log_line across threads, so lines from the server, the workers and the signal thread
// never interleave on stderr.
std::mutex log_mutex;

// Prefixes each line with the current UTC time in ISO form with milliseconds; every component
// below is given this function as its logging callback.
void log_line(const std::string& line) {
  std::lock_guard lock(log_mutex);
  std::fprintf(stderr, "%s %s\n", service::store::iso_utc_millis(service::store::now_unix_ms()).c_str(), line.c_str());
}

// Opens location databases from the settings, or else from paths derived from this program's own
// location; any failure still yields a usable locator, so the service keeps running without
// locating addresses instead of stopping.
std::unique_ptr<service::geo::IpLocator> open_locator(const service::geo::GeoSettings& settings) {
  auto paths = settings.databases;
  if (paths.empty()) {
    // readlink writes no terminating NUL, so the zeroed buffer and the one byte held back keep the
    // path terminated; if readlink fails, paths stays empty.
    char program[4096] = {};
    if (const auto n = readlink("/proc/self/exe", program, sizeof program - 1); n > 0) {
      paths = service::geo::installed_database_paths(program);
    }
  }
  auto opened = service::geo::IpLocator::open(paths);
  if (!opened) {
    log_line("geo: " + opened.error().message + "; addresses are not located");
    // A default-constructed locator is returned on failure, so the caller always gets a non-null
    // pointer.
    return std::make_unique<service::geo::IpLocator>();
  }
  // Opening can succeed without finding any database; the log then lists the paths it tried, e.g.
  // paths a and b as "a, b".
  if ((*opened)->database_count() == 0) {
    std::string tried;
    for (const auto& path : paths) tried += (tried.empty() ? "" : ", ") + path;
    log_line("geo: no location database (" + tried + "); addresses are not located");
  }
  return std::move(*opened);
}

// --send-test-alert: one message per configured channel, straight to the stored contacts (not through the
// outbox, so nothing is recorded in the alert history). 0 when every configured channel took its message.
int send_test_alert(const service::ServiceSettings& settings, const std::string& database_path) {
  // Exits with 1 on any failure here: the database cannot be opened, the configuration cannot be
  // read, no contacts are stored, or any channel fails.
  auto opened = service::store::Database::open(database_path);
  if (!opened) {
    std::fprintf(stderr, "quellwatch-service: %s\n", opened.error().message.c_str());
    return 1;
  }
  const auto configuration =
      (*opened)->read([](service::store::Connection& c) { return service::store::load_configuration(c); });
  if (!configuration) {
    std::fprintf(stderr, "quellwatch-service: %s\n", configuration.error().message.c_str());
    return 1;
  }
  // Sends to the contacts as they are read at this moment, passing this host's name and the
  // current time.
  const auto outcomes = service::deliver::send_test_alert(
      settings.delivery, configuration->contacts, service::platform::local_host_name(), service::store::now_unix_ms());
  // An empty outcome list means no contacts are stored, and that counts as a failure.
  if (outcomes.empty()) {
    std::printf("no alert contacts are stored: give them in the console first\n");
    return 1;
  }
  bool all_sent = true;
  for (const auto& outcome : outcomes) {
    // Every channel's outcome is printed even after one fails; all_sent only records whether any
    // of them failed.
    all_sent = all_sent && outcome.sent;
    std::printf("%s: %s\n", outcome.channel.c_str(), outcome.sent ? "sent" : ("failed: " + outcome.reason).c_str());
  }
  std::fflush(stdout);
  return all_sent ? 0 : 1;
}

// Everything from opening the database to the end of serving; the first error ends it.
qw::Status serve(const service::Options& options, const service::ServiceSettings& settings,
                 const std::string& database_path, const sigset_t& stop_signals) {
  auto opened = service::store::Database::open(database_path);
  if (!opened) return qw::fail(opened.error().message);
  // The database belongs to opened, which lives until serve returns.
  auto& database = **opened;
  log_line("database " + database_path);

  // --seed-events alone also seeds, using its own count; --seed-demo alone uses the demo default
  // count.
  if (options.seed_demo || options.seed_events) {
    const auto started = std::chrono::steady_clock::now();
    const auto count = options.seed_events.value_or(service::demo::kDemoEventCount);
    const auto summary = service::demo::seed_demo(database, count, service::store::now_unix_ms(),
                                                  static_cast<std::uint64_t>(count) * 7919);
    if (!summary) return qw::fail("seeding demo data failed: " + summary.error().message);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // seed_demo reports zero events when the database already held events and it added none.
    if (summary->events == 0) {
      log_line("the database already holds events; not seeding");
    } else {
      char timing[32];
      // Two decimals: 1.234 s is logged as 1.23 s.
      std::snprintf(timing, sizeof timing, "%.2f", seconds);
      log_line("seeded " + std::to_string(summary->events) + " events, " + std::to_string(summary->anomalies) +
               " anomalies, " + std::to_string(summary->alerts) + " alerts in " + timing + " s");
    }
  }

  service::sources::StatusBoard status_board;
  // --no-fts selects the plain table scan instead of the full-text index for searches.
  service::http::ApiServer server(database, {options.allowed_origins,
                                             options.plain_scan_search ? service::store::SearchMethod::plain_scan
                                                                       : service::store::SearchMethod::full_text_index,
                                             log_line,
                                             options.keep_search_counts,
                                             {},
                                             {},
                                             &status_board,
                                             settings.access,
                                             settings.delivery,
                                             service::platform::local_host_name()});
  // bind returns the port it actually bound, which differs from options.port when 0 asks for any
  // free port.
  const auto port = server.bind(options.port);
  if (!port) return qw::fail(port.error().message);
  // The retention keeper publishes its state into the status board's "retention" part through this
  // callback.
  service::store::RetentionKeeper retention(
      database, settings.store, service::store::now_unix_ms, log_line,
      [&status_board](nlohmann::json state) { status_board.publish_part("retention", std::move(state)); });
  retention.start();
  log_line(server.access_summary());
  service::deliver::NetworkSender sender(settings.delivery);
  // The worker takes queued messages from the database and hands them to sender; it must be
  // stopped before sender and the database go out of scope.
  service::deliver::DeliveryWorker delivery(database, settings.delivery, sender, log_line,
                                            static_cast<std::uint64_t>(service::store::now_unix_ms()));
  delivery.start();
  std::unique_ptr<service::demo::LiveTraffic> live;
  // Live demo traffic runs only at a positive rate; otherwise live stays null, which is checked
  // again before stopping.
  if (options.live_rate > 0) {
    live = std::make_unique<service::demo::LiveTraffic>(
        database, options.live_rate, static_cast<std::uint64_t>(service::store::now_unix_ms()), log_line);
  }

  // Real sources hand their events to detection; demo mode leaves this machine unwatched, so demo and real
  // events never mix in one database.
  std::unique_ptr<service::detect::Detector> detector;
  std::unique_ptr<service::sources::files::FileWatcher> file_watcher;
  std::unique_ptr<service::geo::IpLocator> locator;
  std::vector<std::unique_ptr<service::sources::journal::JournalReader>> journal_readers;
  // In demo mode, detector, file_watcher, locator and journal_readers all stay empty.
  if (options.demo_mode()) {
    log_line("demo mode: made-up events only; neither the journal nor files are watched");
    // Said in status too, so that the console does not take the made-up events' source for none at all.
    status_board.publish("demo", {{"name", "demo"}, {"state", "made-up events only"}});
  } else {
    detector = std::make_unique<service::detect::Detector>(database, settings.detection, settings.files.all_roots(),
                                                           service::store::now_unix_ms, log_line,
                                                           service::platform::local_host_name());
    // Detection starts before the sources that feed it; if it fails, serve ends with that error.
    if (auto started = detector->start(); !started) return qw::fail("detection: " + started.error().message);
    // The file watcher exists only when the files settings enable it, and it passes its events to
    // the detector.
    if (settings.files.enabled) {
      file_watcher = std::make_unique<service::sources::files::FileWatcher>(database, settings.files, status_board,
                                                                            detector.get(), log_line);
      file_watcher->start();
    }
    // The locator is opened only when real sources run, since the journal readers are the only
    // ones given it.
    locator = open_locator(settings.geo);
    journal_readers = service::sources::journal::start_journal_readers(database, *locator, *detector, settings.journal,
                                                                       log_line, &status_board);
  }

  // Because the stop signals are blocked in every thread, this thread's sigwait is their only
  // receiver; once it stops the server, the run call below returns.
  std::thread([&server, stop_signals] {
    int received = 0;
    sigwait(&stop_signals, &received);
    log_line(std::string("stopping on ") + strsignal(received));
    // A signal in the first instant may come before the server has started listening.
    while (!server.running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    server.stop();
  }).detach();

  // Prints *port rather than options.port, so that --port 0 shows the port that was actually
  // chosen.
  std::printf("listening on http://127.0.0.1:%d\n", *port);
  std::fflush(stdout);
  // Blocks until the signal thread stops the server or the server fails; either way its status is
  // returned after the shutdown below.
  const auto served = server.run();
  // Retention and live traffic stop first; delivery then stops in two steps around
  // abort_transfers, so no new message starts while the transfers under way are cut short.
  retention.stop();
  if (live) live->stop();
  // A message under way is cut short and stays queued; nothing new starts.
  delivery.begin_stop();
  service::deliver::abort_transfers();
  delivery.stop();
  // The journal readers were given *locator and *detector; clearing them here ends them while both
  // of those still exist.
  journal_readers.clear();
  if (file_watcher) file_watcher->stop();
  return served;
}

}  // namespace

// Exits with 2 for bad options or settings, with 1 for a missing database path or a failed run,
// and with 0 after --help or a clean stop; --send-test-alert returns its own status.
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
  // Help is handled only after every argument has been parsed, so --help together with a bad
  // option still fails with status 2.
  if (options.help) {
    std::cout << service::usage_text() << "\n"
              << service::service_settings_help() << "\n"
              << service::geo::kLocationAttribution << "\n";
    return 0;
  }
  const bool settings_given = !options.settings_path.empty();
  // Tells the loader whether the path was named on the command line, since the default settings
  // file may be absent.
  const auto settings = service::load_service_settings(
      settings_given ? options.settings_path : service::kDefaultSettingsPath, settings_given);
  if (!settings) {
    std::fprintf(stderr, "quellwatch-service: %s\n", settings.error().message.c_str());
    return 2;
  }

  // The cooldown is given in seconds in the settings and passed on in milliseconds: 600 s becomes
  // 600000.
  service::detect::set_default_recording_rules({true, settings->delivery.cooldown_seconds * 1000LL});

  std::string database_path = options.database_path;
  if (database_path.empty()) {
    // Either environment value may be null; the function gives up only when neither one yields a
    // usable base directory.
    const auto fallback = service::default_database_path(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    if (!fallback) {
      std::fprintf(stderr, "quellwatch-service: neither XDG_DATA_HOME nor HOME is set; give --db PATH\n");
      return 1;
    }
    database_path = *fallback;
  }

  // The test alert runs before any signals are blocked and before anything is served.
  if (options.send_test_alert) return send_test_alert(*settings, database_path);

  // Every thread started from here on inherits the blocked signals; one thread waits for them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  // Without this block, SIGINT, SIGTERM or SIGHUP would take its default action and end the
  // process, skipping the orderly shutdown in serve.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  if (const auto served = serve(options, *settings, database_path, stop_signals); !served) {
    std::fprintf(stderr, "quellwatch-service: %s\n", served.error().message.c_str());
    return 1;
  }
  return 0;
}
