/*
 * Builds one JournalReader per journal to read, and each starts its own thread as it is
 * constructed, so every returned reader is already running. The caller owns them; destroying one
 * stops and joins it. The local reader exists only when settings ask for it and
 * machine_has_journal finds one; otherwise a missing status is published in its place. Each
 * configured directory gets its own reader.
 */
#include "sources/journal/journal_sources.h"

#include "sources/journal/journal_source_status.h"

namespace service::sources::journal {

std::vector<std::unique_ptr<JournalReader>> start_journal_readers(store::Database& database,
                                                                  const geo::IpLocator& locator, EventSink& sink,
                                                                  const JournalSettings& settings,
                                                                  const JournalReader::Log& log, StatusBoard* status) {
  std::vector<std::unique_ptr<JournalReader>> readers;
  if (settings.local) {
    if (machine_has_journal()) {
      JournalReaderConfig config;
      config.history_days = settings.history_days;
      config.status = status;
      readers.push_back(std::make_unique<JournalReader>(database, locator, sink, config, log));
    } else {
      log("journal: this machine keeps no journal; no logins are read from it");
      JournalSourceStatus missing;
      missing.state = JournalState::missing;
      // An empty directory gives the local source's name, so the board still lists the absent
      // journal.
      if (status != nullptr) status->publish(journal_status_name(""), journal_status_json(missing));
    }
  }
  for (const auto& directory : settings.directories) {
    JournalReaderConfig config;
    config.directory = directory;
    // Only directory readers take file-change entries; the local config keeps the default false.
    config.read_file_changes = true;
    config.history_days = settings.history_days;
    config.status = status;
    readers.push_back(std::make_unique<JournalReader>(database, locator, sink, config, log));
  }
  return readers;
}

}  // namespace service::sources::journal
