#pragma once
// The service's settings file: one JSON object, one section per part of the service. Every key is checked; an
// unknown key, a wrong value or a file others may read (it can hold delivery credentials) is refused with the key
// and the reason, and the service does not start.

#include "deliver/delivery_settings.h"
#include "detect/detection_settings.h"
#include "geo/geo_settings.h"
#include "http/access_settings.h"
#include "sources/file_watch_settings.h"
#include "sources/journal_settings.h"
#include "store/store_settings.h"

#include <qw/result.h>

#include <string>

namespace service {

inline constexpr const char* kDefaultSettingsPath = "/etc/quellwatch/service.json";

struct ServiceSettings {
  sources::JournalSettings journal;
  geo::GeoSettings geo;
  sources::FileWatchSettings files;
  detect::DetectionSettings detection;
  deliver::DeliverySettings delivery;
  http::AccessSettings access;
  store::StoreSettings store;
};

// path_was_given: named with --settings, so it must exist. The default path may be absent: every default applies.
// Errors read "settings: section.key: reason (line N)", or for a file that is not JSON "settings: not valid JSON at
// line N, column M, near section.key: ..."; neither quotes the file's text, so no secret of it gets out.
qw::Result<ServiceSettings> load_service_settings(const std::string& path, bool path_was_given);
// The same checks over text already read (the file's own checks aside).
qw::Result<ServiceSettings> parse_service_settings(const std::string& text);

// Every key, its default and its meaning, for --help.
std::string service_settings_help();

}  // namespace service
