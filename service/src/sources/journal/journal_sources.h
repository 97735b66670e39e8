#pragma once
// Which journals the service reads, from its settings and what this machine has: the local journal where there is
// one, and each directory of other hosts' journals.

#include "geo/ip_locator.h"
#include "sources/event_sink.h"
#include "sources/journal/journal_reader.h"
#include "sources/journal_settings.h"
#include "store/database.h"

#include <memory>
#include <vector>

namespace service::sources::journal {

std::vector<std::unique_ptr<JournalReader>> start_journal_readers(store::Database& database,
                                                                  const geo::IpLocator& locator, EventSink& sink,
                                                                  const JournalSettings& settings,
                                                                  const JournalReader::Log& log,
                                                                  StatusBoard* status = nullptr);

}  // namespace service::sources::journal
