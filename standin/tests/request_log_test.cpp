/*
 * Checks that each request log line has the method, path, status and milliseconds to one decimal
 * place.
 */
#include "http/request_log.h"

#include <gtest/gtest.h>

using standin::http::request_log_line;

TEST(RequestLog, OneLineWithMethodPathStatusAndTime) {
    EXPECT_EQ(request_log_line("GET", "/api/events", 200, 3.25), "GET /api/events 200 3.2 ms");
}

TEST(RequestLog, DecodedControlCharactersCannotForgeLines) {
    // Line breaks must come out escaped, for example the newline as \x0a.
    const auto line = request_log_line("GET", "/api/x\n2026-01-01 GET /api/configuration 200\r", 404, 0);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.find('\r'), std::string::npos);
    EXPECT_NE(line.find("\\x0a"), std::string::npos);
    // A 5000-character path must be shortened well below its length.
    EXPECT_LT(request_log_line("GET", std::string(5000, 'a'), 404, 0).size(), 300u);
}
