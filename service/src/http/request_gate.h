#pragma once
// What the service answers from a request's head alone, before any of its body is read: requests for another
// Host (421) or from a foreign Origin (403), preflights (204), connections of users who may not use the service
// (403, on every route), unknown resources (404), and writes whose body is not declared as JSON (415), has no
// declared length (411) or declares more than the limit (413).
// A refused user's preflight is answered all the same: it carries and changes nothing, and refusing it would keep
// the console's page from reading why its request was refused (the refusal itself carries the CORS headers).
// Requiring application/json makes every cross-site write need a preflight, which a foreign origin fails.
// The server closes the connection after such a reply when a body may follow, so an unread body is never taken
// for the next request.

#include "http/access_policy.h"
#include "http/http_exchange.h"
#include "http/peer_access_policy.h"
#include "http/routes.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace service::http {

// Whether the path of a request target as sent (before percent-decoding; the query string is not part of it)
// decodes to text without control characters. A decoded NUL would otherwise cut the path short, so that
// "/api/configuration%00anything" was taken for "/api/configuration".
bool request_path_is_clean(std::string_view target);

// peer: the verdict on the user who opened the connection.
std::optional<HttpReply> refuse_before_body(const HttpRequest& head, const AccessPolicy& policy,
                                            const PeerVerdict& peer, const Routes& routes, std::size_t largest_body);

// Access-Control-Allow-Origin for an allowed Origin, and Vary: Origin on every answer.
void add_cors_headers(const HttpRequest& request, const AccessPolicy& policy, HttpReply& reply);

}  // namespace service::http
