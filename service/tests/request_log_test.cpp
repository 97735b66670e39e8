/*
 * Tests request_log_line, which turns a request into one log line. The line holds method, path,
 * status and time in milliseconds to one decimal, plus "origin=" whenever an origin is passed.
 * Line breaks in the path or origin are escaped, and long input is cut short.
 */
#include "http/request_log.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

using service::http::request_log_line;

TEST(RequestLog, OneLineWithMethodPathStatusTimeAndTheOriginWhenNamed) {
  const struct {
    std::optional<std::string_view> origin;
    const char* line;
  } cases[] = {
      {std::nullopt, "GET /api/events 200 3.2 ms"},
      {"quellwatch://localhost", "GET /api/events 200 3.2 ms origin=quellwatch://localhost"},
      {"", "GET /api/events 200 3.2 ms origin="},
  };
  for (const auto& c : cases) EXPECT_EQ(request_log_line("GET", "/api/events", 200, 3.25, c.origin), c.line);
}

TEST(RequestLog, ControlCharactersInPathOrOriginCannotForgeLines) {
  const std::string_view forged = "x\n2026-01-01 GET /api/configuration 200\r";
  for (const auto& line : {request_log_line("GET", "/api/" + std::string(forged), 404, 0),
                           request_log_line("GET", "/api/events", 403, 0, forged)}) {
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_EQ(line.find('\r'), std::string::npos) << line;
    // A line feed appears escaped as \x0a.
    EXPECT_NE(line.find("\\x0a"), std::string::npos) << line;
  }
  // 5000 characters of path or origin still give a line under 300 characters.
  EXPECT_LT(request_log_line("GET", std::string(5000, 'a'), 404, 0).size(), 300u);
  EXPECT_LT(request_log_line("GET", "/", 403, 0, std::string(5000, 'a')).size(), 300u);
}
