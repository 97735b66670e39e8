/*
 * Defines the three record lists as function-local statics built on first use, and finds a list's
 * column by its sortBy value. Each column carries its SQL name, wire name and sort key. The events
 * list's severity sorts by rank. all_list_tables returns pointers to those same statics.
 */
#include "store/list_table.h"

namespace service::store {

const ListColumn* ListTable::sortable_column(std::string_view sort_key) const {
  for (const auto& column : columns) {
    // A column with an empty sort key is not sortable, so an empty argument never matches. For
    // events, "city" gives nullptr.
    if (!column.sort_key.empty() && column.sort_key == sort_key) return &column;
  }
  return nullptr;
}

const ListTable& events_table() {
  static const ListTable table{
      "events",
      "Id",
      "Timestamp",
      {
          {"hostname", "Hostname", "hostname"},
          {"type", "Type", "type"},
          {"source", "Source", "source"},
          {"message", "Message", "message"},
          {"severity", "Severity", "severity", kSeverityRank},
          {"username", "Username", "username"},
          {"ip_address", "IPAddress", "ipaddress"},
          {"operating_system", "OperatingSystem", "operatingsystem"},
          {"city", "City", ""},
          {"country", "Country", ""},
      },
  };
  return table;
}

const ListTable& alerts_table() {
  static const ListTable table{
      "alerts",
      "Id",
      "Timestamp",
      {
          {"type", "Type", "type"},
          {"channel", "Channel", "channel"},
          {"hostname", "Hostname", "hostname"},
          {"message", "Message", ""},
      },
  };
  return table;
}

const ListTable& anomalies_table() {
  static const ListTable table{
      "anomalies",
      "id",
      "timestamp",
      {
          {"hostname", "hostname", "hostname"},
          {"type", "type", "type"},
          {"description", "description", ""},
      },
  };
  return table;
}

const std::vector<const ListTable*>& all_list_tables() {
  static const std::vector<const ListTable*> tables{&events_table(), &alerts_table(), &anomalies_table()};
  return tables;
}

}  // namespace service::store
