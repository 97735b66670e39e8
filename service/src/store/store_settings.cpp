/*
 * Reads the store section of the settings into StoreSettings with range checks, and writes help
 * text for the same keys from the same constants.
 */
#include "store/store_settings.h"

#include "settings/settings_reading.h"

namespace service::store {

qw::Result<StoreSettings> parse_store_settings(const nlohmann::json& section) {
  StoreSettings out;
  settings::SectionReader reader("store", section);
  // 0 is refused rather than read as "keep nothing" or "keep forever": either would be a costly surprise.
  reader.whole_number("retentionDays", out.retention_days, 1, kLongestRetentionDays);
  // maxBytes may be left out, which leaves no limit; when given, it must lie between
  // kSmallestMaxBytes (64 MiB) and 2^50 bytes.
  reader.optional_whole_number("maxBytes", out.max_bytes, kSmallestMaxBytes, std::int64_t{1} << 50);
  // Any problem the reader found becomes the failure message; out is returned only when there was
  // none.
  if (auto done = reader.finish(); !done) return qw::fail(done.error().message);
  return out;
}

std::string store_settings_help() {
  return "  store.retentionDays       events older than this many days are deleted, 1 to " +
         std::to_string(kLongestRetentionDays) +
         " (default 90);\n"
         "                            anomalies and alerts are kept " +
         std::to_string(kRecordsOutliveEventsBy) +
         " times as long\n"
         "  store.maxBytes            above this size of the database the oldest events are deleted, at least " +
         std::to_string(kSmallestMaxBytes) +
         "\n"
         "                            (default: no limit); anomalies and alerts are never deleted for size\n";
}

}  // namespace service::store
