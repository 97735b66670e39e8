#pragma once
// One request as the routes see it, and the reply they give: plain values, independent of the server library.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace service::http {

// Header names compare without regard to letter case.
struct HeaderNameLess {
  bool operator()(std::string_view a, std::string_view b) const;
  using is_transparent = void;
};

struct HttpRequest {
  std::string method;
  std::string path;  // percent-decoded, without the query string
  std::multimap<std::string, std::string> params;
  std::map<std::string, std::string, HeaderNameLess> headers;  // the first of each name
  std::string body;
  // When the answer must be on its way (the connection is cut after that), and the client's socket (-1: none).
  std::chrono::steady_clock::time_point answer_by = std::chrono::steady_clock::time_point::max();
  int client_socket = -1;

  std::optional<std::string_view> header(std::string_view name) const;
};

struct HttpReply {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

inline constexpr const char* kJsonType = "application/json";
inline constexpr const char* kTextType = "text/plain; charset=utf-8";

// PUT refusals are plain text (the configuration screen shows the body as it is), all others {"error": ...}.
HttpReply error_reply(std::string_view method, int status, const std::string& message);

}  // namespace service::http
