/*
 * Screens a request from its head alone and attaches CORS headers to replies. refuse_before_body
 * applies its checks in a fixed order: Host, Origin, preflight, peer verdict, route, then for
 * writes the media type and declared length. It returns the first refusal, or nothing when the
 * body may be read. The helpers compare header values through HeaderNameLess and look only at what
 * the checks need.
 */
#include "http/request_gate.h"

#include <charconv>

namespace service::http {
namespace {

// Only spaces and tabs are trimmed.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool is_json_media_type(std::string_view content_type) {
  // Parameters after ';' are ignored, so "application/json; charset=utf-8" matches. Equality means
  // neither value orders before the other under HeaderNameLess.
  const auto media_type = trimmed(content_type.substr(0, content_type.find(';')));
  return !HeaderNameLess{}(media_type, "application/json") && !HeaderNameLess{}("application/json", media_type);
}

// Only the last coding counts: "gzip, chunked" is chunked, while "chunked, gzip" is not.
bool is_chunked(const HttpRequest& head) {
  const auto encoding = head.header("Transfer-Encoding");
  if (!encoding) return false;
  const auto last =
      trimmed(encoding->substr(encoding->rfind(',') == std::string_view::npos ? 0 : encoding->rfind(',') + 1));
  return !HeaderNameLess{}(last, "chunked") && !HeaderNameLess{}("chunked", last);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

// A '%' followed by two hex digits is decoded before the check, and any other '%' is checked as
// itself. Example: "/a%0a" is refused, "/a%zz" is kept.
bool request_path_is_clean(std::string_view target) {
  const auto path = target.substr(0, target.find_first_of("?#"));
  for (std::size_t i = 0; i < path.size(); ++i) {
    auto c = static_cast<unsigned char>(path[i]);
    if (c == '%' && i + 2 < path.size() && hex_value(path[i + 1]) >= 0 && hex_value(path[i + 2]) >= 0) {
      c = static_cast<unsigned char>(hex_value(path[i + 1]) * 16 + hex_value(path[i + 2]));
      i += 2;
    }
    if (is_control(c)) return false;
  }
  return true;
}

std::optional<HttpReply> refuse_before_body(const HttpRequest& head, const AccessPolicy& policy,
                                            const PeerVerdict& peer, const Routes& routes, std::size_t largest_body) {
  const auto& method = head.method;
  // A missing Host is checked as the empty string.
  if (!policy.host_allowed(head.header("Host").value_or(""))) {
    return error_reply(method, 421, "This service answers only to Host 127.0.0.1 or localhost with its port.");
  }
  if (const auto origin = head.header("Origin"); origin && !policy.origin_allowed(*origin)) {
    return error_reply(method, 403, "Requests from this origin are not allowed.");
  }
  // Preflights are answered before the peer verdict is looked at.
  if (method == "OPTIONS") {
    return HttpReply{204,
                     "",
                     "",
                     {{"Access-Control-Allow-Methods", "GET, POST, PUT"},
                      {"Access-Control-Allow-Headers", "Content-Type"},
                      {"Access-Control-Max-Age", "600"},
                      {"Allow", "GET, POST, PUT, OPTIONS"}}};
  }
  if (!peer.allowed) return error_reply(method, 403, peer.refusal);
  // Unknown routes get 404 before any body check, so a write to a wrong path is never answered 415
  // or 411.
  if (!routes.knows(method, head.path)) {
    return error_reply(method, 404, "No such resource: " + method + " " + head.path);
  }
  if (!Routes::takes_body(method)) return std::nullopt;
  if (!is_json_media_type(head.header("Content-Type").value_or(""))) {
    return error_reply(method, 415, "The request body must be sent as Content-Type: application/json.");
  }
  const auto length = head.header("Content-Length");
  // A request with neither a Content-Length nor a last coding of chunked gets 411.
  if (!length && !is_chunked(head)) {
    return error_reply(method, 411, "The request needs a Content-Length.");
  }
  if (length) {
    std::size_t declared = 0;
    // A Content-Length that is not all digits, overflows size_t, or exceeds largest_body is
    // answered 413.
    const auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), declared);
    if (error != std::errc{} || end != length->data() + length->size() || declared > largest_body) {
      return error_reply(method, 413, "The request body is larger than 16 KiB.");
    }
  }
  return std::nullopt;
}

// Vary is always added. The origin is echoed only when both the Host and the Origin pass the
// policy.
void add_cors_headers(const HttpRequest& request, const AccessPolicy& policy, HttpReply& reply) {
  reply.headers.emplace_back("Vary", "Origin");
  const auto origin = request.header("Origin");
  if (origin && policy.host_allowed(request.header("Host").value_or("")) && policy.origin_allowed(*origin)) {
    reply.headers.emplace_back("Access-Control-Allow-Origin", std::string(*origin));
  }
}

}  // namespace service::http
