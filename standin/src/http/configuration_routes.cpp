/*
 * Serves /api/configuration. GET reads the stored configuration on a pooled read-only connection.
 * POST and PUT parse contacts (in registration and update mode respectively) and store them
 * through the single writer. A refused POST carries a JSON error body, while a refused PUT carries
 * plain text. Database failures go to answer_database_failure, which keeps the same per-method
 * formats. The database is captured by reference, so it must outlive the server.
 */
#include "http/contact_validation.h"
#include "http/json_shapes.h"
#include "http/routes.h"

namespace standin::http {
namespace {

constexpr const char* kJsonType = "application/json";
constexpr const char* kTextType = "text/plain; charset=utf-8";

}  // namespace

void add_configuration_routes(httplib::Server& server, store::Database& database, LogSink log) {
  server.Get("/api/configuration", [&database, log](const httplib::Request& request, httplib::Response& response) {
    // Runs on a leased reader connection, so it does not wait for a write in progress.
    const auto configuration = database.read([](store::Connection& c) { return store::load_configuration(c); });
    if (!configuration) return answer_database_failure(request, response, configuration.error(), log);
    response.set_content(to_wire(configuration_for_reading(*configuration)), kJsonType);
  });

  // Refusals of POST carry {"error": ...}: the onboarding screen shows that member.
  server.Post("/api/configuration", [&database, log](const httplib::Request& request, httplib::Response& response) {
    const auto contacts = read_contacts(request.body, ContactsRequest::registration);
    if (!contacts) {
      response.status = 400;
      response.set_content(to_wire(error_body(contacts.error().message)), kJsonType);
      return;
    }
    // Holds the writer mutex for the whole store. The contacts are captured by reference, which is
    // sound because the call is synchronous.
    const auto stored = database.write([&](store::Connection& c) { return store::store_contacts(c, *contacts); });
    if (!stored) return answer_database_failure(request, response, stored.error(), log);
    // The reply is built from what store_contacts returned, not from the request body.
    response.set_content(to_wire(configuration_as_stored(*stored)), kJsonType);
  });

  // Refusals of PUT are plain text: the configuration screen shows the body as it is.
  server.Put("/api/configuration", [&database, log](const httplib::Request& request, httplib::Response& response) {
    const auto contacts = read_contacts(request.body, ContactsRequest::update);
    if (!contacts) {
      response.status = 400;
      response.set_content(contacts.error().message, kTextType);
      return;
    }
    // Same storing path as POST; only the parsing mode and the refusal format differ.
    const auto stored = database.write([&](store::Connection& c) { return store::store_contacts(c, *contacts); });
    if (!stored) return answer_database_failure(request, response, stored.error(), log);
    response.set_content(to_wire(configuration_as_stored(*stored)), kJsonType);
  });
}

}  // namespace standin::http
