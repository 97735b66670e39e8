// The settings file: defaults, every refusal naming its key and reason, and the file's own checks.

#include "settings/service_settings.h"

#include "support/temporary_directory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace service::test_support;

namespace service {
namespace {

// An empty object must fill every field with its default, and a fully written object must carry
// each value through unchanged. Between them the two halves cover both sides of each key.
TEST(ServiceSettings, ValuesAreTakenAndDefaultsFillTheRest) {
  // "{}" is the smallest input that parses. Every value checked below comes from the defaults
  // alone.
  const auto defaults = parse_service_settings("{}");
  ASSERT_TRUE(defaults);
  EXPECT_TRUE(defaults->journal.local);
  EXPECT_TRUE(defaults->journal.directories.empty());
  EXPECT_EQ(defaults->journal.history_days, 7);
  EXPECT_TRUE(defaults->geo.databases.empty());
  EXPECT_EQ(defaults->access.group, "quellwatch");
  EXPECT_EQ(defaults->store.retention_days, 90);
  // This is a value derived from retention_days rather than read from the file. With the default
  // of 90 days the test expects 360.
  EXPECT_EQ(defaults->store.record_retention_days(), 360);
  // maxBytes has no default: the field stays unset unless the file gives it.
  EXPECT_FALSE(defaults->store.max_bytes);

  // historyDays 0 is accepted here because its range starts at 0, while store.retentionDays starts
  // at 1. maxBytes of 10000000000 does not fit in 32 bits, so the field must hold a wider integer.
  const auto given = parse_service_settings(
      R"({"journal": {"local": false, "directories": ["/var/log/journal/remote"], "historyDays": 0},
          "geo": {"databases": ["/opt/geo/city.mmdb"]}, "access": {"group": "sec-ops"},
          "store": {"retentionDays": 30, "maxBytes": 10000000000}})");
  // If parsing fails, the refusal's message is printed, so a broken case names its reason.
  ASSERT_TRUE(given) << given.error().message;
  EXPECT_FALSE(given->journal.local);
  EXPECT_EQ(given->journal.directories, std::vector<std::string>{"/var/log/journal/remote"});
  EXPECT_EQ(given->journal.history_days, 0);
  EXPECT_EQ(given->geo.databases, std::vector<std::string>{"/opt/geo/city.mmdb"});
  EXPECT_EQ(given->access.group, "sec-ops");
  EXPECT_EQ(given->store.retention_days, 30);
  EXPECT_EQ(given->store.max_bytes, 10000000000);
}

// Each case pairs a bad file with the start of the message it must produce. The message gives the
// dotted key path, with an index for list items as in journal.directories[0], then the reason.
TEST(ServiceSettings, WrongSettingsAreRefusedWithTheKeyAndTheReason) {
  const std::pair<const char*, const char*> cases[] = {
      {"[]", "settings: the file must hold one JSON object"},
      {"{", "settings: not valid JSON"},
      {R"({"jornal": {}})", "settings: jornal: unknown key"},
      {R"({"journal": []})", "settings: journal: must be an object"},
      {R"({"journal": {"loca": true}})", "settings: journal.loca: unknown key"},
      {R"({"journal": {"local": "yes"}})", "settings: journal.local: must be true or false"},
      {R"({"journal": {"directories": "/var/log/journal/remote"}})", "settings: journal.directories: must be a list"},
      {R"({"journal": {"directories": ["relative/dir"]}})",
       "settings: journal.directories[0]: must be an absolute directory path"},
      {R"({"journal": {"historyDays": -1}})", "settings: journal.historyDays: must be a whole number from 0 to 3650"},
      {R"({"journal": {"historyDays": 1.5}})", "settings: journal.historyDays: must be a whole number"},
      {R"({"geo": {"databases": [""]}})", "settings: geo.databases[0]: must be an absolute file path"},
      {R"({"geo": {"database": "/x.mmdb"}})", "settings: geo.database: unknown key"},
      {R"({"access": {"group": ""}})", "settings: access.group: must be non-empty text"},
      {R"({"access": {"group": "wheel users"}})", "settings: access.group: must be a group name"},
      {R"({"access": {"group": "-x"}})", "settings: access.group: must be a group name"},
      {R"({"access": {"groups": ["adm"]}})", "settings: access.groups: unknown key"},
      // Neither 0 nor a word may come to mean "keep nothing" or "keep forever".
      {R"({"store": {"retentionDays": 0}})", "settings: store.retentionDays: must be a whole number from 1 to 36500"},
      {R"({"store": {"retentionDays": -5}})", "settings: store.retentionDays: must be a whole number from 1"},
      {R"({"store": {"retentionDays": "forever"}})", "settings: store.retentionDays: must be a whole number"},
      {R"({"store": {"retentionDays": 1e9}})", "settings: store.retentionDays: must be a whole number"},
      {R"({"store": {"maxBytes": 1000}})", "settings: store.maxBytes: must be a whole number from 67108864"},
      {R"({"store": {"maxBytes": "10 GB"}})", "settings: store.maxBytes: must be a whole number"},
      {R"({"store": {"retentiondays": 30}})", "settings: store.retentiondays: unknown key"},
  };
  // Structured bindings take each pair apart into the input text and the expected message prefix.
  for (const auto& [text, expected] : cases) {
    const auto parsed = parse_service_settings(text);
    // ASSERT stops the test here, because error() may only be read on a refused result.
    ASSERT_FALSE(parsed) << text;
    // rfind(expected, 0) == 0 means the message starts with the expected text, so a case may give
    // only a prefix. For example, the -5 case's "from 1" matches a message that goes on "from 1 to
    // 36500".
    EXPECT_EQ(parsed.error().message.rfind(expected, 0), 0u) << text << " gave: " << parsed.error().message;
  }
}

// load_service_settings looks at the file itself (whether it exists, its type, its mode) as well
// as its contents.
TEST(ServiceSettings, TheFileIsCheckedBeforeItIsRead) {
  TemporaryDirectory directory;
  // Each call writes the same small settings file and then sets its mode explicitly. The file is
  // created with whatever mode the process umask gives, so the chmod is what fixes the mode under
  // test.
  const auto write = [&](const std::string& name, mode_t mode) {
    const auto path = directory.file(name);
    std::ofstream(path) << R"({"journal": {"historyDays": 3}})";
    chmod(path.c_str(), mode);
    return path;
  };
  // The default path may be absent; a path given on the command line may not.
  EXPECT_TRUE(load_service_settings(directory.file("absent.json"), false));
  // With the second argument true, the same absent path is an error.
  const auto missing = load_service_settings(directory.file("absent.json"), true);
  ASSERT_FALSE(missing);
  // The message must carry the system's text for a missing file, not just a generic refusal.
  EXPECT_NE(missing.error().message.find("No such file"), std::string::npos) << missing.error().message;

  // Owner read or write, and group read, are all accepted.
  for (const mode_t mode : {0600, 0640, 0400}) {
    // "ok.json" is rewritten and re-moded on each pass, so each mode is judged on its own.
    const auto loaded = load_service_settings(write("ok.json", mode), true);
    ASSERT_TRUE(loaded) << std::oct << mode << ": " << loaded.error().message;
    EXPECT_EQ(loaded->journal.history_days, 3);
  }
  // Any bit for others is refused, and so is group write (0660), with the same message.
  for (const mode_t mode : {0644, 0604, 0660, 0602}) {
    const auto refused = load_service_settings(write("open.json", mode), true);
    ASSERT_FALSE(refused) << std::oct << mode;
    EXPECT_NE(refused.error().message.find("readable or writable by others"), std::string::npos)
        << refused.error().message;
  }
  // A directory is refused even though it exists. Only the failure is checked, not its wording.
  const auto not_a_file = load_service_settings(directory.path().string(), true);
  EXPECT_FALSE(not_a_file);
}

}  // namespace
}  // namespace service

namespace service {
namespace {

// The program refuses to start on wrong settings, naming the key, with status 2; --help names every key.
TEST(ServiceSettingsAtStart, TheProgramRefusesWrongSettingsWithStatusTwoAndHelpNamesEveryKey) {
  // This part runs the built program, so it checks what a user sees: the exit status and the text
  // on stderr and stdout.
  TemporaryDirectory directory;
  const auto settings = directory.file("service.json");
  // "seven" is text where a whole number is required. The mode is set to 0600 so that the file
  // check passes and only the value is at fault.
  std::ofstream(settings) << R"({"journal": {"historyDays": "seven"}})";
  chmod(settings.c_str(), 0600);
  const auto err = directory.file("err");
  // The paths are single-quoted for the shell. stderr goes to a file so the refusal's text can be
  // read back after the program exits.
  const std::string command = std::string(SERVICE_BINARY) + " --settings '" + settings + "' --db '" +
                              directory.file("db") + "' --port 0 2>'" + err + "'";
  // std::system returns a wait status, not the exit code itself.
  const int status = std::system(command.c_str());
  // WEXITSTATUS only has meaning once WIFEXITED says the process exited rather than died on a
  // signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  std::ifstream in(err);
  const std::string message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The start-up refusal uses the same key-and-reason text that parse_service_settings gives.
  EXPECT_NE(message.find("settings: journal.historyDays: must be a whole number"), std::string::npos) << message;

  const auto out = directory.file("help");
  // --help must succeed with status 0. Its stdout is captured for the key search below.
  ASSERT_EQ(std::system((std::string(SERVICE_BINARY) + " --help >'" + out + "'").c_str()), 0);
  std::ifstream help_in(out);
  const std::string help((std::istreambuf_iterator<char>(help_in)), std::istreambuf_iterator<char>());
  // Each settings key must appear in the help text. The last two strings are attribution lines,
  // which the help must also carry.
  for (const char* key : {"--settings", "journal.local", "journal.directories", "journal.historyDays", "geo.databases",
                          "store.retentionDays", "store.maxBytes", "IP geolocation by DB-IP", "CC BY 4.0"}) {
    EXPECT_NE(help.find(key), std::string::npos) << key;
  }
}

}  // namespace
}  // namespace service
