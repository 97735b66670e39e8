/*
 * Keeps the delivery outbox in SQLite. Each row carries one alert to one channel and moves from
 * queued to sending to sent or failed, or back to queued for a retry. add_delivery writes rows and
 * announces queued ones. due_deliveries reads the due rows, and sent_since and hosts_sent_since
 * describe the rate window. mark_sending claims rows, and mark_sent, mark_retry or mark_failed
 * settle them. requeue_interrupted returns rows stuck in sending, and channel_pauses holds one
 * pause time per channel.
 */
#include "deliver/outbox.h"

#include "store/utc_time.h"

#include <algorithm>
#include <functional>

namespace service::deliver {
namespace {

// Runs one statement per id: the id lists are small (one message's worth).
void update_each(store::Connection& connection, const std::vector<std::int64_t>& ids, const std::string& sql,
                 const std::function<void(store::Statement&)>& bind_rest) {
  // All ids change in one transaction, committed after every id's statement ran, so a message's
  // rows move together.
  store::Transaction transaction(connection);
  for (const auto id : ids) {
    auto statement = connection.prepare(sql);
    statement.bind(1, id);
    bind_rest(statement);
    statement.run();
  }
  transaction.commit();
}

}  // namespace

std::string queued_news(const std::string& channel) { return "delivery queued: " + channel; }

void add_delivery(store::Connection& connection, std::int64_t alert_id, const std::string& channel,
                  const std::string& hostname, const std::string& type, std::int64_t created_ms,
                  const std::optional<std::string>& failed_reason) {
  // ?7 (finished_ms) is bound only for a failed row; an unbound parameter reads as NULL in SQLite,
  // so a queued row has no finish time.
  auto statement = connection.prepare(
      "INSERT INTO deliveries (alert_id, channel, hostname, type, created_ms, state, next_attempt_ms, finished_ms, "
      "reason) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?9, ?7, ?8)");
  statement.bind(1, alert_id).bind(2, channel).bind(3, hostname).bind(4, type).bind(5, created_ms);
  // Due at once, even when the anomaly's time lies ahead of this clock.
  statement.bind(9, std::min(created_ms, store::now_unix_ms()));
  if (failed_reason) {
    statement.bind(6, std::string_view("failed")).bind(7, created_ms).bind(8, *failed_reason);
  } else {
    statement.bind(6, std::string_view("queued")).bind(8, std::string_view(""));
  }
  statement.run();
  // Only queued rows are announced; a failed row gives the worker nothing to do.
  if (!failed_reason) connection.announce(queued_news(channel));
}

bool alerted_since(store::Connection& connection, const std::string& hostname, const std::string& type,
                   std::int64_t since_ms) {
  // Matches rows of every channel and state, failed ones included, so any delivery for the host
  // and type since since_ms counts.
  auto query = connection.prepare(
      "SELECT EXISTS (SELECT 1 FROM deliveries WHERE hostname = ?1 AND type = ?2 AND created_ms >= ?3)");
  query.bind(1, hostname).bind(2, type).bind(3, since_ms);
  query.step();
  return query.integer(0) != 0;
}

std::int64_t requeue_interrupted(store::Connection& connection, std::int64_t now_ms) {
  connection
      .prepare("UPDATE deliveries SET state = 'queued', batch = NULL, next_attempt_ms = ?1 WHERE state = 'sending'")
      .bind(1, now_ms)
      .run();
  // sqlite3_changes reports the rows changed by this connection's latest statement, here the
  // UPDATE above.
  return sqlite3_changes(connection.handle());
}

std::vector<PendingDelivery> due_deliveries(store::Connection& connection, const std::string& channel,
                                            std::int64_t now_ms, std::int64_t limit) {
  // The LEFT JOIN keeps a row whose alert is gone, with an empty message; ORDER BY id gives write
  // order, and LIMIT caps how many rows come back.
  auto query = connection.prepare(
      "SELECT d.id, d.attempts, d.created_ms, d.type, d.hostname, coalesce(a.message, '') FROM deliveries d "
      "LEFT JOIN alerts a ON a.id = d.alert_id WHERE d.state = 'queued' AND d.channel = ?1 AND "
      "d.next_attempt_ms <= ?2 ORDER BY d.id LIMIT ?3");
  query.bind(1, channel).bind(2, now_ms).bind(3, limit);
  std::vector<PendingDelivery> rows;
  while (query.step()) {
    rows.push_back({query.integer(0), query.integer(1), query.integer(2), query.text(3), query.text(4), query.text(5)});
  }
  return rows;
}

SentWindow sent_since(store::Connection& connection, const std::string& channel, std::int64_t since_ms) {
  // Rows of one message share a batch, so count(DISTINCT batch) counts messages: 5 rows sent in 2
  // messages count as 2. mark_sent leaves batch set, which keeps this count right. min is NULL
  // when nothing was sent, leaving oldest_ms empty.
  auto query = connection.prepare(
      "SELECT count(DISTINCT batch), min(finished_ms) FROM deliveries WHERE state = 'sent' AND channel = ?1 AND "
      "finished_ms >= ?2");
  query.bind(1, channel).bind(2, since_ms);
  query.step();
  SentWindow window{query.integer(0), std::nullopt};
  if (!query.is_null(1)) window.oldest_ms = query.integer(1);
  return window;
}

std::set<std::string> hosts_sent_since(store::Connection& connection, const std::string& channel,
                                       std::int64_t since_ms) {
  auto query = connection.prepare(
      "SELECT DISTINCT hostname FROM deliveries WHERE state = 'sent' AND channel = ?1 AND finished_ms >= ?2");
  query.bind(1, channel).bind(2, since_ms);
  std::set<std::string> hosts;
  while (query.step()) hosts.insert(query.text(0));
  return hosts;
}

void mark_sending(store::Connection& connection, const std::vector<std::int64_t>& ids, std::int64_t batch) {
  // The state = 'queued' guard leaves any row that is no longer queued untouched, so a row already
  // sent or failed is not claimed again.
  update_each(connection, ids, "UPDATE deliveries SET state = 'sending', batch = ?2 WHERE id = ?1 AND state = 'queued'",
              [batch](store::Statement& s) { s.bind(2, batch); });
}

void mark_sent(store::Connection& connection, const std::vector<std::int64_t>& ids, std::int64_t now_ms) {
  update_each(connection, ids,
              "UPDATE deliveries SET state = 'sent', attempts = attempts + 1, finished_ms = ?2, reason = '' "
              "WHERE id = ?1",
              [now_ms](store::Statement& s) { s.bind(2, now_ms); });
}

void mark_retry(store::Connection& connection, const std::vector<std::int64_t>& ids, std::int64_t next_ms,
                const std::string& reason) {
  // A retry frees the row from its batch and counts the attempt; the row becomes due again at
  // next_ms.
  update_each(connection, ids,
              "UPDATE deliveries SET state = 'queued', batch = NULL, attempts = attempts + 1, next_attempt_ms = ?2, "
              "reason = ?3 WHERE id = ?1",
              [&](store::Statement& s) { s.bind(2, next_ms).bind(3, reason); });
}

void mark_failed(store::Connection& connection, const std::vector<std::int64_t>& ids, std::int64_t now_ms,
                 const std::string& reason) {
  update_each(connection, ids,
              "UPDATE deliveries SET state = 'failed', batch = NULL, attempts = attempts + 1, finished_ms = ?2, "
              "reason = ?3 WHERE id = ?1",
              [&](store::Statement& s) { s.bind(2, now_ms).bind(3, reason); });
}

void pause_channel(store::Connection& connection, const std::string& channel, std::int64_t until_ms) {
  // One row per channel: a new pause replaces the old one, whether it ends earlier or later.
  connection
      .prepare(
          "INSERT INTO channel_pauses (channel, until_ms) VALUES (?1, ?2) ON CONFLICT (channel) DO UPDATE SET "
          "until_ms = excluded.until_ms")
      .bind(1, channel)
      .bind(2, until_ms)
      .run();
}

std::int64_t channel_paused_until(store::Connection& connection, const std::string& channel) {
  auto query = connection.prepare("SELECT until_ms FROM channel_pauses WHERE channel = ?1");
  query.bind(1, channel);
  return query.step() ? query.integer(0) : 0;
}

std::optional<std::int64_t> next_attempt_ms(store::Connection& connection, const std::string& channel) {
  // min over no rows is NULL, which becomes nullopt when nothing is queued on the channel.
  auto query =
      connection.prepare("SELECT min(next_attempt_ms) FROM deliveries WHERE state = 'queued' AND channel = ?1");
  query.bind(1, channel);
  query.step();
  if (query.is_null(0)) return std::nullopt;
  return query.integer(0);
}

std::map<std::int64_t, DeliveryState> delivery_states(store::Connection& connection,
                                                      const std::vector<std::int64_t>& alert_ids) {
  std::map<std::int64_t, DeliveryState> states;
  for (const auto id : alert_ids) {
    // One query per alert. Only the first row returned is kept, and alerts without a row are left
    // out of the map.
    auto query = connection.prepare("SELECT state, finished_ms, reason FROM deliveries WHERE alert_id = ?1");
    query.bind(1, id);
    if (query.step()) {
      DeliveryState state{query.text(0), std::nullopt, query.text(2)};
      if (!query.is_null(1)) state.finished_ms = query.integer(1);
      states.emplace(id, std::move(state));
    }
  }
  return states;
}

}  // namespace service::deliver
