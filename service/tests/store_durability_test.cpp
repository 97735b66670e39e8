// The database under faults and over time: private files whatever the umask, a seed that cannot stop half
// way, and a write-ahead log that stays bounded while readers never pause.

#include "demo/demo_seeder.h"
#include "demo/live_traffic.h"
#include "store/list_query.h"
#include "store/record_writer.h"
#include "support/open_database.h"
#include "support/sample_event.h"
#include "support/temporary_directory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

using namespace service;
using namespace std::chrono_literals;

namespace {

unsigned mode_of(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 0777;
}

using test_support::event_at;

}  // namespace

TEST(StoreDurability, DatabaseFilesAndTheDirectoriesMadeForThemArePrivateWhateverTheUmask) {
  test_support::TemporaryDirectory directory;
  const auto old_umask = ::umask(0);
  const auto path = directory.file("a/b/c/service.db");
  {
    auto first = test_support::open_database(path);
    for (const char* made : {"a", "a/b", "a/b/c"}) EXPECT_EQ(mode_of(directory.file(made)), 0700u) << made;
    for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(mode_of(path + suffix), 0600u) << suffix;

    // Loosened by hand while in use: opening again makes them private again.
    for (const char* suffix : {"", "-wal", "-shm"}) ::chmod((path + suffix).c_str(), 0644);
    auto second = test_support::open_database(path);
    for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(mode_of(path + suffix), 0600u) << suffix;
  }
  // A directory that was there before is the user's: left as it is.
  ::chmod(directory.file("a").c_str(), 0755);
  { auto again = test_support::open_database(directory.file("a/other.db")); }
  EXPECT_EQ(mode_of(directory.file("a")), 0755u);
  EXPECT_EQ(mode_of(directory.file("a/other.db")), 0600u);
  ::umask(old_umask);
}

TEST(StoreDurability, ASeedStoppedHalfWayLeavesNothingAndTheNextStartSeedsAfresh) {
  test_support::TemporaryDirectory directory;
  auto database = test_support::open_database(directory.file("seed.db"));
  const auto stopped = database->write([](store::Connection& c) {
    int made = 0;
    store::bulk_load_events(
        c,
        [&]() -> std::optional<store::Event> {
          if (made == 500) return std::nullopt;
          return event_at(1765700000000 + 1000 * made++);
        },
        [] { throw store::DatabaseError("stopped between the events and the anomalies"); });
  });
  ASSERT_FALSE(stopped.ok());
  EXPECT_FALSE(test_support::must(database->read([](store::Connection& c) { return store::has_events(c); })));

  const auto seeded = test_support::must(demo::seed_demo(*database, 2000, 1765700000000, 3));
  EXPECT_EQ(seeded.events, 2000);
  EXPECT_GT(seeded.anomalies, 0);
}

// Bounded: about five seconds. Six readers that never pause and live traffic at 200 events a second grew the
// log by about 5 MB a second before; the bound held now is the journal size limit (4 MiB) plus what two
// seconds of writes add: one between checkpoints, and one more while a checkpoint waits for the readers.
TEST(StoreDurability, TheWriteAheadLogStaysBoundedUnderSteadyReads) {
  constexpr std::uintmax_t kWalBound = 16 * 1024 * 1024;
  test_support::TemporaryDirectory directory;
  const auto path = directory.file("wal.db");
  auto database = test_support::open_database(path);
  test_support::must(demo::seed_demo(*database, 2000, 1765700000000, 5));

  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int r = 0; r < 6; ++r) {
    readers.emplace_back([&, r] {
      store::ListRequest request;
      request.page_size = 100;
      request.search = r % 2 == 0 ? "alice" : "";
      while (!stop) {
        (void)database->read([&](store::Connection& c) {
          return store::query_list(c, store::events_table(), request, store::SearchMethod::full_text_index);
        });
      }
    });
  }
  std::uintmax_t largest = 0;
  {
    demo::LiveTraffic live(*database, 200, 8, [](const std::string&) {});
    for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;) {
      // A sample taken while the log is being reset may find no file: that counts as empty.
      std::error_code error;
      const auto size = std::filesystem::file_size(path + "-wal", error);
      if (!error) largest = std::max(largest, size);
      std::this_thread::sleep_for(20ms);
    }
    live.stop();
  }
  stop = true;
  for (auto& reader : readers) reader.join();
  EXPECT_LE(largest, kWalBound) << largest / 1024 << " KiB at most";
}
