/*
 * Checks the command-line parser: its defaults, options in both the separate and the '=' form,
 * refusals whose message starts with the offending option, and the choice of the default database
 * path. parse_options returns a result that holds either the Options or an error with a message.
 */
#include "options.h"

#include <gtest/gtest.h>

using namespace service;

namespace {

Options parsed(const std::vector<std::string>& arguments) { return parse_options(arguments).value(); }

// Empty on success, so a bad value that is wrongly accepted fails the prefix check below.
std::string refusal(const std::vector<std::string>& arguments) {
  const auto result = parse_options(arguments);
  return result ? "" : result.error().message;
}

}  // namespace

TEST(Options, DefaultsAndEveryOption) {
  const auto defaults = parsed({});
  EXPECT_EQ(defaults.port, 5213);
  EXPECT_EQ(defaults.database_path, "");
  EXPECT_FALSE(defaults.seed_demo);
  EXPECT_EQ(defaults.live_rate, 0);

  // --allow-origin may be repeated, and its values are kept in the order given.
  const auto all = parsed({"--db", "/tmp/x.db", "--port=0", "--seed-demo", "--live", "0.5", "--allow-origin",
                           "http://localhost:5173", "--allow-origin=http://127.0.0.1:4173", "--seed-events", "1000",
                           "--no-fts", "--no-count-cache"});
  EXPECT_EQ(all.database_path, "/tmp/x.db");
  EXPECT_EQ(all.port, 0);
  EXPECT_TRUE(all.seed_demo);
  EXPECT_DOUBLE_EQ(all.live_rate, 0.5);
  EXPECT_EQ(all.allowed_origins, (std::vector<std::string>{"http://localhost:5173", "http://127.0.0.1:4173"}));
  EXPECT_EQ(all.seed_events, 1000);
  // --no-fts switches search to a plain scan, and --no-count-cache turns off keep_search_counts,
  // which is on by default.
  EXPECT_TRUE(all.plain_scan_search);
  EXPECT_TRUE(defaults.keep_search_counts);
  EXPECT_FALSE(all.keep_search_counts);
  EXPECT_TRUE(parsed({"--help"}).help);
}

TEST(Options, RefusesBadValuesWithAMessageNamingTheOption) {
  const std::vector<std::vector<std::string>> cases{
      {"--port"},
      {"--port", "65536"},
      {"--port", "-1"},
      {"--port", "80x"},
      {"--live", "fast"},
      {"--live", "-1"},
      {"--live", "nan"},
      {"--live", "1e9"},
      {"--db"},
      {"--db", ""},
      {"--allow-origin", "*"},
      {"--allow-origin", "null"},
      {"--allow-origin", "http://evil.example/path"},
      {"--seed-events", "0"},
  };
  // rfind(prefix, 0) == 0 holds only when the message starts with the option name.
  for (const auto& arguments : cases) EXPECT_EQ(refusal(arguments).rfind(arguments[0], 0), 0u) << arguments[0];
  EXPECT_EQ(refusal({"--verbose"}), "unknown option: --verbose");
  EXPECT_EQ(refusal({"extra"}), "unknown option: extra");
}

TEST(Options, DefaultDatabaseFollowsXdgDataHome) {
  // An absolute XDG data home is used directly; a missing or relative one falls back to
  // .local/share under the home directory, and with neither there is no path.
  EXPECT_EQ(default_database_path("/data", "/home/u"), "/data/quellwatch-standin/standin.db");
  EXPECT_EQ(default_database_path(nullptr, "/home/u"), "/home/u/.local/share/quellwatch-standin/standin.db");
  EXPECT_EQ(default_database_path("relative", "/home/u"), "/home/u/.local/share/quellwatch-standin/standin.db");
  EXPECT_FALSE(default_database_path(nullptr, nullptr));
}
