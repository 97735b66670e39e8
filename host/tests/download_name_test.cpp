#include "shell/download_name.h"

#include <gtest/gtest.h>

namespace qw::shell {
namespace {

TEST(DownloadName, TheSuggestionIsReducedToABareFileName) {
  struct Case {
    std::string_view suggested;
    std::string_view name;
  };
  const Case cases[] = {
      {"quellwatch-events-2026-12-14.csv", "quellwatch-events-2026-12-14.csv"},
      // The whole default path WebView2 suggests, and WebKit's folders.
      {"C:\\users\\ops\\Downloads\\quellwatch-events-2026-12-14.csv", "quellwatch-events-2026-12-14.csv"},
      {"/home/ops/Downloads/events.csv", "events.csv"},
      // Folders smuggled in by the page, either way round.
      {"../../.bashrc", ".bashrc"},
      {"..\\..\\Start Menu\\Programs\\Startup\\run.bat", "run.bat"},
      {"\\\\server\\share\\events.csv", "events.csv"},
      {"mixed/..\\name.csv", "name.csv"},
      // Nothing usable left.
      {"", "download"},
      {".", "download"},
      {"..", "download"},
      {"folder/", "download"},
      {"C:\\users\\ops\\..", "download"},
      // Unusual but bare names stay as they are.
      {"...", "..."},
      {"events 2026.csv", "events 2026.csv"},
      {"événements.csv", "événements.csv"},
  };
  for (const Case& c : cases) EXPECT_EQ(bare_file_name(c.suggested), c.name) << c.suggested;
}

TEST(DownloadName, OnlyCsvFilesAreExports) {
  for (std::string_view name : {"quellwatch-events-2026-12-14.csv", "EVENTS.CSV", "a.Csv", "events 2026.csv"})
    EXPECT_TRUE(is_csv_name(name)) << name;
  for (std::string_view name : {"", ".csv", "events.csv.exe", "events.csvx", "events.html", "events", "csv", "run.bat"})
    EXPECT_FALSE(is_csv_name(name)) << name;
}

}  // namespace
}  // namespace qw::shell
