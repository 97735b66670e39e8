/*
 * Reads and writes the configuration row with id 1 through prepared statements. load_configuration
 * maps the row's eight columns by position into Contacts and Thresholds, store_contacts updates
 * the four contacts and reads the row back in one transaction, and store_thresholds updates only
 * the four limits.
 */
#include "store/configuration_store.h"

namespace service::store {

Configuration load_configuration(Connection& connection) {
  auto query = connection.prepare(
      "SELECT email, phone_number, telegram_bot_token, telegram_chat_id, max_failed_logins, max_file_deletes, "
      "max_file_creates, max_file_modifies FROM configuration WHERE id = 1");
  // A missing row throws DatabaseError rather than returning a default Configuration.
  if (!query.step()) throw DatabaseError("the configuration row is missing");
  Configuration configuration;
  // Indexes follow the SELECT's column order: 0 to 3 are contacts, 4 to 7 thresholds.
  configuration.contacts = {query.text(0), query.text(1), query.text(2), query.text(3)};
  configuration.thresholds = {query.integer(4), query.integer(5), query.integer(6), query.integer(7)};
  return configuration;
}

Configuration store_contacts(Connection& connection, const Contacts& contacts) {
  Transaction transaction(connection);
  connection
      .prepare(
          "UPDATE configuration SET email = ?1, phone_number = ?2, telegram_bot_token = ?3, "
          "telegram_chat_id = ?4 WHERE id = 1")
      .bind(1, contacts.email)
      .bind(2, contacts.phone_number)
      .bind(3, contacts.telegram_bot_token)
      .bind(4, contacts.telegram_chat_id)
      .run();
  // The row is read back before the commit, inside the same transaction, so the caller gets the
  // values as stored.
  auto stored = load_configuration(connection);
  transaction.commit();
  return stored;
}

void store_thresholds(Connection& connection, const Thresholds& thresholds) {
  connection
      .prepare(
          "UPDATE configuration SET max_failed_logins = ?1, max_file_deletes = ?2, max_file_creates = ?3, "
          "max_file_modifies = ?4 WHERE id = 1")
      .bind(1, thresholds.max_failed_logins)
      .bind(2, thresholds.max_file_deletes)
      .bind(3, thresholds.max_file_creates)
      .bind(4, thresholds.max_file_modifies)
      .run();
}

}  // namespace service::store
