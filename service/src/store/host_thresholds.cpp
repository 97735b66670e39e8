/*
 * Creates, reads and upserts the host_thresholds table, one row per hostname and measure pair.
 * Because that pair is the key, storing a threshold for a pair already present replaces its other
 * fields instead of adding a row. Loading returns every row, sorted by host, then measure.
 */
#include "store/host_thresholds.h"

namespace service::store {

// WITHOUT ROWID keeps rows in primary key order; IF NOT EXISTS lets a repeated call leave the
// table untouched.
void create_host_thresholds_table(Connection& connection) {
  connection.execute(
      "CREATE TABLE IF NOT EXISTS host_thresholds (hostname TEXT NOT NULL, measure TEXT NOT NULL, "
      "value INTEGER NOT NULL, source TEXT NOT NULL, changed_ms INTEGER NOT NULL, learned_ms INTEGER NOT NULL, "
      "observed_ms INTEGER NOT NULL, raised_ms INTEGER NOT NULL, PRIMARY KEY (hostname, measure)) WITHOUT ROWID");
}

std::vector<HostThreshold> load_host_thresholds(Connection& connection) {
  auto query = connection.prepare(
      "SELECT hostname, measure, value, source, changed_ms, learned_ms, observed_ms, raised_ms FROM host_thresholds "
      "ORDER BY hostname, measure");
  std::vector<HostThreshold> rows;
  while (query.step()) {
    // Fields are read in the SELECT's column order, which matches HostThreshold's member order.
    rows.push_back({query.text(0), query.text(1), query.integer(2), query.text(3), query.integer(4), query.integer(5),
                    query.integer(6), query.integer(7)});
  }
  return rows;
}

void store_host_threshold(Connection& connection, const HostThreshold& threshold) {
  // On a key clash, the key columns stay and the other six take the bound values.
  connection
      .prepare(
          "INSERT INTO host_thresholds (hostname, measure, value, source, changed_ms, learned_ms, observed_ms, "
          "raised_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT (hostname, measure) DO UPDATE SET "
          "value = excluded.value, source = excluded.source, changed_ms = excluded.changed_ms, "
          "learned_ms = excluded.learned_ms, observed_ms = excluded.observed_ms, raised_ms = excluded.raised_ms")
      .bind(1, threshold.hostname)
      .bind(2, threshold.measure)
      .bind(3, threshold.value)
      .bind(4, threshold.source)
      .bind(5, threshold.changed_ms)
      .bind(6, threshold.learned_ms)
      .bind(7, threshold.observed_ms)
      .bind(8, threshold.raised_ms)
      .run();
}

}  // namespace service::store
