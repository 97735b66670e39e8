#include "http/contact_validation.h"
#include "http/json_shapes.h"
#include "http/routes.h"

namespace standin::http {
namespace {

constexpr const char* json_type = "application/json";
constexpr const char* text_type = "text/plain; charset=utf-8";

}  // namespace

void add_configuration_routes(httplib::Server& server, store::Database& database) {
  server.Get("/api/configuration", [&database](const httplib::Request&, httplib::Response& response) {
    const auto configuration = database.read([](store::Connection& c) { return store::load_configuration(c); });
    response.set_content(to_wire(configuration_for_reading(configuration)), json_type);
  });

  // Refusals of POST carry {"error": ...}: the onboarding screen shows that member.
  server.Post("/api/configuration", [&database](const httplib::Request& request, httplib::Response& response) {
    auto contacts = read_contacts(request.body, ContactsRequest::registration);
    if (auto* problem = std::get_if<std::string>(&contacts)) {
      response.status = 400;
      response.set_content(to_wire(error_body(*problem)), json_type);
      return;
    }
    const auto stored = database.write(
        [&](store::Connection& c) { return store::store_contacts(c, std::get<store::Contacts>(contacts)); });
    response.set_content(to_wire(configuration_as_stored(stored)), json_type);
  });

  // Refusals of PUT are plain text: the configuration screen shows the body as it is.
  server.Put("/api/configuration", [&database](const httplib::Request& request, httplib::Response& response) {
    auto contacts = read_contacts(request.body, ContactsRequest::update);
    if (auto* problem = std::get_if<std::string>(&contacts)) {
      response.status = 400;
      response.set_content(*problem, text_type);
      return;
    }
    const auto stored = database.write(
        [&](store::Connection& c) { return store::store_contacts(c, std::get<store::Contacts>(contacts)); });
    response.set_content(to_wire(configuration_as_stored(stored)), json_type);
  });
}

}  // namespace standin::http
