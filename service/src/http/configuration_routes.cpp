#include "http/contact_validation.h"
#include "http/json_shapes.h"
#include "http/routes.h"

namespace service::http {
namespace {

constexpr std::chrono::milliseconds kLongestLockWait{8'000};

// A member the registration leaves empty keeps its stored value, so a POST never loses a contact; the
// Telegram pair is kept or replaced as a pair (the check above demands both or neither).
store::Contacts kept_where_empty(const store::Contacts& posted, const store::Contacts& stored) {
  store::Contacts merged = posted;
  if (merged.email.empty()) merged.email = stored.email;
  if (merged.phone_number.empty()) merged.phone_number = stored.phone_number;
  if (merged.telegram_bot_token.empty() && merged.telegram_chat_id.empty()) {
    merged.telegram_bot_token = stored.telegram_bot_token;
    merged.telegram_chat_id = stored.telegram_chat_id;
  }
  return merged;
}

}  // namespace

HttpReply answer_configuration(const HttpRequest& request, store::Database& database, const LogSink& log) {
  if (request.method == "GET" || request.method == "HEAD") {
    const auto configuration = database.read([](store::Connection& c) { return store::load_configuration(c); });
    if (!configuration) return database_failure(request, configuration.error(), log);
    return {200, kJsonType, to_wire(configuration_for_reading(*configuration)), {}};
  }

  // Refusals of POST carry {"error": ...}: the onboarding screen shows that member. Refusals of PUT are plain
  // text: the configuration screen shows the body as it is.
  const bool registration = request.method == "POST";
  const auto contacts =
      read_contacts(request.body, registration ? ContactsRequest::registration : ContactsRequest::update);
  if (!contacts) return error_reply(request.method, 400, contacts.error().message);
  // The lock wait ends before the request's deadline would close the connection unanswered.
  auto budget = budget_for(request, kLongestLockWait);
  budget.client_socket = -1;  // once the lock is had, the write goes through whoever waits for it
  const auto stored = database.write(
      [&](store::Connection& c) {
        store::Transaction transaction(c);
        const auto wanted =
            registration ? kept_where_empty(*contacts, store::load_configuration(c).contacts) : *contacts;
        auto configuration = store::store_contacts(c, wanted);
        transaction.commit();
        return configuration;
      },
      &budget);
  if (!stored && budget.stopped != store::QueryBudget::Stop::none) {
    return budget_refusal(request, budget, "Waiting for the database's write lock", log);
  }
  if (!stored) return database_failure(request, stored.error(), log);
  return {200, kJsonType, to_wire(configuration_as_stored(*stored)), {}};
}

}  // namespace service::http
