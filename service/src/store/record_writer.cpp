#include "store/record_writer.h"

#include "store/list_table.h"
#include "store/schema.h"
#include "store/time_ordered_id.h"
#include "store/utc_time.h"

#include <limits>
#include <unordered_map>

namespace service::store {
namespace {

const std::string kEventColumns =
    "id, timestamp, hostname, type, source, severity, operating_system, username, ip_address, city, country, message, "
    "change_details";
const std::string kEventValues = " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";
const std::string kInsertEventSql = "INSERT INTO events (" + kEventColumns + ")" + kEventValues;

// A batch is staged in a table of this connection's own and moved into the list with one statement. The search
// index writes out its pending terms at every statement's savepoint, so row by row it would write (and later
// merge) one small segment per event. The staged rows are kept in id order, so they go in in time order.
const std::string kCreateEventBatchSql = "CREATE TEMP TABLE IF NOT EXISTS event_batch (" + kEventColumns +
                                         ", PRIMARY KEY (id)) WITHOUT ROWID; DELETE FROM temp.event_batch;";
const std::string kStageEventSql = "INSERT INTO temp.event_batch (" + kEventColumns + ")" + kEventValues;
const std::string kMoveEventBatchSql = "INSERT INTO events (" + kEventColumns + ") SELECT " + kEventColumns +
                                       " FROM temp.event_batch; DELETE FROM temp.event_batch;";

std::int64_t next_free_id(Connection& connection, const ListTable& table, std::int64_t unix_ms) {
  const std::int64_t first = first_id_of_millisecond(unix_ms);
  const std::int64_t last = first + kIdsPerMillisecond - 1;
  auto query = connection.prepare("SELECT max(id) FROM " + table.name + " WHERE id BETWEEN ?1 AND ?2");
  query.bind(1, first).bind(2, last);
  query.step();
  if (query.is_null(0)) return first;
  const std::int64_t next = query.integer(0) + 1;
  if (next > last) throw DatabaseError("more than 1024 " + table.name + " in one millisecond");
  return next;
}

void bind_event(Statement& statement, std::int64_t id, const Event& event) {
  statement.bind(1, id)
      .bind(2, iso_utc_millis(event.unix_ms))
      .bind(3, event.hostname)
      .bind(4, event.type)
      .bind(5, event.source)
      .bind(6, event.severity)
      .bind(7, event.operating_system)
      .bind(8, event.username)
      .bind(9, event.ip_address)
      .bind(10, event.city)
      .bind(11, event.country)
      .bind(12, event.message);
  if (!event.change.empty()) statement.bind(13, event.change);
}

}  // namespace

std::int64_t insert_event(Connection& connection, const Event& event) {
  const auto id = next_free_id(connection, events_table(), event.unix_ms);
  auto statement = connection.prepare(kInsertEventSql);
  bind_event(statement, id, event);
  statement.run();
  return id;
}

void insert_events(Connection& connection, std::span<const Event> events) {
  if (events.empty()) return;
  if (events.size() == 1) {
    insert_event(connection, events.front());
    return;
  }
  connection.execute(kCreateEventBatchSql);
  const std::int64_t newest_id = [&] {
    auto newest = connection.prepare("SELECT max(id) FROM events");
    newest.step();
    return newest.is_null(0) ? std::numeric_limits<std::int64_t>::min() : newest.integer(0);
  }();
  // The ids handed out in this batch, by millisecond: the list does not hold them yet.
  std::unordered_map<std::int64_t, std::int64_t> last_id_of_millisecond;
  for (const auto& event : events) {
    auto [last, first_of_its_millisecond] = last_id_of_millisecond.try_emplace(event.unix_ms, 0);
    std::int64_t id = 0;
    if (first_of_its_millisecond) {
      // Events newer than the whole list, the usual case, need not look for a free id.
      const std::int64_t first = first_id_of_millisecond(event.unix_ms);
      id = first > newest_id ? first : next_free_id(connection, events_table(), event.unix_ms);
    } else {
      id = last->second + 1;
      if (id >= first_id_of_millisecond(event.unix_ms) + kIdsPerMillisecond)
        throw DatabaseError("more than 1024 events in one millisecond");
    }
    last->second = id;
    auto statement = connection.prepare(kStageEventSql);
    bind_event(statement, id, event);
    statement.run();
  }
  connection.execute(kMoveEventBatchSql);
}

std::int64_t insert_anomaly(Connection& connection, const Anomaly& anomaly) {
  const auto id = next_free_id(connection, anomalies_table(), anomaly.unix_ms);
  connection.prepare("INSERT INTO anomalies (id, timestamp, hostname, type, description) VALUES (?1, ?2, ?3, ?4, ?5)")
      .bind(1, id)
      .bind(2, iso_utc_millis(anomaly.unix_ms))
      .bind(3, anomaly.hostname)
      .bind(4, anomaly.type)
      .bind(5, anomaly.description)
      .run();
  return id;
}

void update_anomaly_description(Connection& connection, std::int64_t id, const std::string& description) {
  connection.prepare("UPDATE anomalies SET description = ?2 WHERE id = ?1 AND description <> ?2")
      .bind(1, id)
      .bind(2, description)
      .run();
}

std::int64_t insert_alert(Connection& connection, const Alert& alert) {
  const auto id = next_free_id(connection, alerts_table(), alert.unix_ms);
  connection
      .prepare("INSERT INTO alerts (id, timestamp, type, channel, hostname, message) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
      .bind(1, id)
      .bind(2, iso_utc_millis(alert.unix_ms))
      .bind(3, alert.type)
      .bind(4, alert.channel)
      .bind(5, alert.hostname)
      .bind(6, alert.message)
      .run();
  return id;
}

bool has_events(Connection& connection) {
  auto query = connection.prepare("SELECT EXISTS (SELECT 1 FROM events)");
  query.step();
  return query.integer(0) != 0;
}

namespace {

// While nothing else has the database open, a bulk load writes its pages once into the file rather than first
// into the write-ahead log and again at the checkpoint, and the index builds sort in memory. Both settings go
// back to normal afterwards.
class BulkLoadSettings {
 public:
  explicit BulkLoadSettings(Connection& connection) : connection_(connection) {
    // Leaving WAL mode needs the database to itself: with readers open, fail at once and stay in WAL.
    sqlite3_busy_timeout(connection_.handle(), 0);
    try {
      connection_.execute("PRAGMA journal_mode = DELETE");
    } catch (const DatabaseError&) {}
    sqlite3_busy_timeout(connection_.handle(), kBusyTimeoutMs);
    connection_.execute("PRAGMA temp_store = MEMORY");
  }
  ~BulkLoadSettings() {
    try {
      connection_.execute("PRAGMA journal_mode = WAL; PRAGMA temp_store = DEFAULT;");
    } catch (const DatabaseError&) {}
  }

 private:
  Connection& connection_;
};

}  // namespace

std::int64_t bulk_load_events(Connection& connection, const std::function<std::optional<Event>()>& next_event,
                              const std::function<void()>& before_commit) {
  BulkLoadSettings settings(connection);
  Transaction transaction(connection);
  if (has_events(connection)) throw DatabaseError("bulk loading needs an empty event list");
  drop_derived_structures(connection, events_table());
  std::int64_t loaded = 0;
  std::int64_t previous_ms = 0;
  std::int64_t sequence = 0;
  while (auto event = next_event()) {
    if (loaded > 0 && event->unix_ms < previous_ms) throw DatabaseError("bulk load events out of time order");
    sequence = (loaded > 0 && event->unix_ms == previous_ms) ? sequence + 1 : 0;
    if (sequence >= kIdsPerMillisecond) throw DatabaseError("more than 1024 events in one millisecond");
    previous_ms = event->unix_ms;
    auto statement = connection.prepare(kInsertEventSql);
    bind_event(statement, first_id_of_millisecond(event->unix_ms) + sequence, *event);
    statement.run();
    ++loaded;
  }
  rebuild_derived_structures(connection, events_table());
  if (before_commit) before_commit();
  transaction.commit();
  return loaded;
}

}  // namespace service::store
