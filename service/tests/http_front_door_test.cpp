// The front door under hostile input: bodies of refused requests, framing tricks, oversized heads and bodies,
// and connections that send nothing or almost nothing.

#include "http/api_server.h"
#include "support/http_expectations.h"
#include "support/raw_connection.h"
#include "support/running_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <regex>
#include <thread>

using namespace service;
using namespace service::test_support;
using namespace std::chrono_literals;

namespace {

// Drives the service's HTTP front door with raw bytes and checks that refused or malformed
// requests change nothing, get exactly one answer and leave no trace in the log. request builds a
// request for /api/configuration whose Content-Length is always body.size(), so a complete request
// can be nested inside another as its body. The fixture stores a known email and phone in SetUp,
// and each test checks that record afterwards. Each TEST_F opens RawConnections against the shared
// service, while the HttpFrontDoorLimits tests start their own service with tighter
// ConnectionLimits to exercise deadlines and the connection cap.
std::string request(const std::string& method, const std::string& host, const std::string& extra_headers,
                    const std::string& body) {
  return method + " /api/configuration HTTP/1.1\r\nHost: " + host + "\r\n" + extra_headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Counts each occurrence of "HTTP/1." in the answer, starting every search one byte past the
// previous hit; two answers on one connection give 2, so a body that was parsed and answered as a
// second request shows as a count above 1.
int status_lines(const std::string& answer) {
  int count = 0;
  for (std::size_t at = answer.find("HTTP/1."); at != std::string::npos; at = answer.find("HTTP/1.", at + 1)) ++count;
  return count;
}

// Returns the VmHWM figure of this process, its peak resident size in kB; stoul skips the blanks
// after the label and stops at " kB". Returns 0 when the file or line is missing, as on a system
// without procfs.
std::size_t peak_resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6));
  }
  return 0;
}

// Every test starts from the same stored email and phone, so expect_unchanged can tell whether any
// refused request managed to store something.
class HttpFrontDoorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(
        service_.client()
            ->Put("/api/configuration", contacts_body("ops@example.com", "+15551234567", "", ""), "application/json")
            ->status,
        200);
    // The Host value that matches the listening address; the "wrong host" case swaps in a foreign
    // name on the same port.
    host_ = "127.0.0.1:" + std::to_string(service_.port());
  }
  // Reads through the ordinary client, whose GET answer names contacts with capital first letters.
  nlohmann::json stored() { return json_of(service_.client()->Get("/api/configuration")); }
  void expect_unchanged() {
    const auto record = stored();
    EXPECT_EQ(record["Email"], "ops@example.com");
    EXPECT_EQ(record["PhoneNumber"], "+15551234567");
  }

  RunningService service_;
  std::string host_;
};

}  // namespace

// Each case is a request the server must refuse, whose body is itself a complete PUT that would
// overwrite the contacts; if the server answered the refusal and then went on parsing the
// connection, that body would be read as a second request.
TEST_F(HttpFrontDoorTest, ARefusedRequestsBodyIsNeverReadAsARequest) {
  // The nested PUT carries its own JSON Content-Type and a length that covers its body exactly.
  const auto hidden =
      request("PUT", host_, "Content-Type: application/json\r\n", contacts_body("attacker@evil.example", "", "", ""));
  const auto outer = [&](const std::string& host, const std::string& headers, const std::string& body) {
    return request("POST", host, headers, body);
  };
  // A foreign Origin together with a non-JSON type, the headers the first and padded cases depend
  // on.
  const std::string evil = "Origin: https://evil.example\r\nContent-Type: text/plain\r\n";
  // Pads the outer head with one X-Pad header so the nested PUT begins exactly at byte 4096.
  // head_size is the outer request minus its body, and the filler is 4096 minus that minus the 9
  // fixed bytes of the pad line; for a 200-byte head that is 4096 - 200 - 9 = 3887 'p's. The
  // Content-Length is unchanged because only the head grows.
  const auto at_4096 = [&] {
    const auto bare = outer(host_, evil, hidden);
    const auto head_size = bare.size() - hidden.size();
    // Nine bytes: the name, colon, space and the CRLF that ends the header.
    const std::string pad_name = "X-Pad: \r\n";
    return outer(host_, evil + "X-Pad: " + std::string(4096 - head_size - pad_name.size(), 'p') + "\r\n", hidden);
  }();
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The wrong host keeps the real port; the spaces case checks that leading whitespace in a body
  // does not let it be parsed; the OPTIONS preflight carries a body; the last case has no Origin
  // but a non-JSON type.
  const Case cases[] = {
      {"foreign origin", outer(host_, evil, hidden)},
      {"wrong host", outer("evil.example:" + std::to_string(service_.port()), "Content-Type: text/plain\r\n", hidden)},
      {"hidden request at byte 4096", at_4096},
      {"hidden request behind 3000 spaces", outer(host_, evil, std::string(3000, ' ') + hidden)},
      {"preflight with a body",
       request("OPTIONS", host_, "Origin: quellwatch://localhost\r\nAccess-Control-Request-Method: PUT\r\n", hidden)},
      {"text/plain from no origin", outer(host_, "Content-Type: text/plain\r\n", hidden)},
  };
  for (const auto& c : cases) {
    // Guards the padding arithmetic: if the head ever changed size, this case would silently stop
    // testing offset 4096. The outer method is POST, so the first "PUT " found is the nested one.
    if (std::string(c.name) == "hidden request at byte 4096") ASSERT_EQ(c.bytes.find("PUT "), 4096u);
    RawConnection connection(service_.port());
    ASSERT_TRUE(connection.send(c.bytes)) << c.name;
    // Reads until the server closes the connection or 1.5 s pass, so a second answer would be
    // included if one were sent.
    const auto answer = connection.read_until_closed(1500ms);
    // Exactly one status line: the refusal, never an answer to the nested PUT.
    EXPECT_EQ(status_lines(answer), 1) << c.name << "\n" << answer;
    EXPECT_EQ(answer.find("HTTP/1.1 200"), std::string::npos) << c.name;
    expect_unchanged();
  }
  // No log line may hold the nested body's mailbox text, which would show the body reached a
  // handler.
  const auto lines = service_.log_lines();
  for (const auto& line : lines) EXPECT_EQ(line.find("attacker"), std::string::npos) << line;
  // The one PUT that answered is the set-up's own.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.rfind("PUT /api/configuration 200", 0) == 0; }),
            1);
}

// Both write methods refuse every non-JSON type with 415, including look-alikes such as
// application/jsonp and text/json, and a PUT with no Content-Type at all; a charset parameter and
// upper-case letters in application/json are accepted.
TEST_F(HttpFrontDoorTest, WritesMustSayTheirBodyIsJson) {
  const auto body = contacts_body("other@example.com", "", "", "");
  auto client = service_.client();
  for (const char* type : {"text/plain", "application/x-www-form-urlencoded", "multipart/form-data; boundary=x",
                           "application/jsonp", "text/json"}) {
    for (const char* method : {"POST", "PUT"}) {
      const auto result = std::string(method) == "PUT" ? client->Put("/api/configuration", body, type)
                                                       : client->Post("/api/configuration", body, type);
      ASSERT_TRUE(result) << method << " " << type;
      EXPECT_EQ(result->status, 415) << method << " " << type;
    }
  }
  // A raw connection, so the request goes out with no Content-Type header at all.
  RawConnection untyped(service_.port());
  untyped.send(request("PUT", host_, "", body));
  EXPECT_NE(untyped.read_until_closed(1000ms).find("HTTP/1.1 415"), std::string::npos);
  expect_unchanged();

  // Runs after expect_unchanged because each accepted PUT replaces the SetUp record.
  for (const char* type : {"application/json; charset=utf-8", "Application/JSON"}) {
    EXPECT_EQ(client->Put("/api/configuration", body, type)->status, 200) << type;
  }
}

// A 64 KiB body must be refused whether it is chunked or carries no length, and a head that keeps
// growing must be cut without the service holding what it received.
TEST_F(HttpFrontDoorTest, BodiesAndHeadsAreBoundedWhateverTheirFraming) {
  const auto big = contacts_body("big@example.com", "", std::string(64 * 1024, 't'), "1");
  std::string chunked;
  // Chunked framing: each piece is preceded by its length in hex and CRLF, so a full 4096-byte
  // piece gets "1000\r\n" and only the last piece is shorter; "0\r\n\r\n" ends the body.
  for (std::size_t at = 0; at < big.size(); at += 4096) {
    const auto piece = big.substr(at, 4096);
    char size[16];
    // %zx prints the size_t in lower-case hex; 16 bytes hold any length this loop makes.
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    chunked += size + piece + "\r\n";
  }
  chunked += "0\r\n\r\n";
  {
    RawConnection connection(service_.port());
    connection.send("PUT /api/configuration HTTP/1.1\r\nHost: " + host_ +
                    "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked);
    // Any answer other than 200 passes here; what matters is that nothing was stored and what the
    // log says.
    EXPECT_EQ(connection.read_until_closed(1500ms).find("HTTP/1.1 200"), std::string::npos);
  }
  // No answer went out for it, so the log must not claim one.
  const auto lines = service_.log_lines();
  // The chunked PUT appears in the log only as a dropped connection, matched at the start of the
  // line.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("PUT /api/configuration: connection dropped", 0) == 0;
  }));
  EXPECT_FALSE(std::any_of(lines.begin(), lines.end(),
                           [](const std::string& line) { return line.rfind("PUT /api/configuration 413", 0) == 0; }));
  // Neither Content-Length nor chunked framing: the length is unknown, so both the large and the
  // small body must get exactly one 411, and the body bytes must not be parsed as a request.
  for (const auto& body : {big, contacts_body("small@example.com", "", "", "")}) {
    RawConnection connection(service_.port());
    connection.send("PUT /api/configuration HTTP/1.1\r\nHost: " + host_ + "\r\nContent-Type: application/json\r\n\r\n" +
                    body);
    // Half-closes the connection so the server sees end of input instead of waiting for more bytes
    // until its deadline.
    connection.close_write_side();
    const auto answer = connection.read_until_closed(1500ms);
    // rfind at position 0 checks that the answer begins with this status line.
    EXPECT_EQ(answer.rfind("HTTP/1.1 411", 0), 0u) << answer.substr(0, 200);
    EXPECT_EQ(status_lines(answer), 1);
  }
  expect_unchanged();

  // A header line of up to 64 MiB: refused once the head passes its bound, without keeping what came.
  const auto peak_before = peak_resident_kib();
  {
    RawConnection connection(service_.port());
    connection.send("GET /api/events HTTP/1.1\r\nHost: " + host_ + "\r\nX-Long: ");
    const std::string mebibyte(1024 * 1024, 'h');
    // Up to 64 sends of 1 MiB; the loop stops at the first send that fails, once the server has
    // stopped taking bytes.
    for (int i = 0; i < 64 && connection.send(mebibyte); ++i) {}
    const auto answer = connection.read_until_closed(1500ms);
    EXPECT_EQ(answer.find("HTTP/1.1 200"), std::string::npos);
  }
  // VmHWM never falls, so the difference is how far the peak rose during this connection; under 16
  // MiB means at most a quarter of the 64 MiB sent was ever held. If procfs is unreadable, both
  // readings are 0 and the check passes.
  EXPECT_LT(peak_resident_kib() - peak_before, 16u * 1024) << "KiB more at peak";
  // The service still answers normally after cutting that connection.
  EXPECT_EQ(service_.client()->Get("/api/events")->status, 200);
}

// Each target holds a percent-encoded control character in its path: NUL, LF, CR LF, 0x1F, DEL or
// tab. The service must answer 400 instead of decoding the path and cutting it short at that
// character, and must not return the stored record.
TEST_F(HttpFrontDoorTest, APathWithAControlCharacterIsRefusedNotCutShort) {
  for (const std::string& target :
       {"/api/configuration%00anything", "/api/configuration%00", "/api/events%0a", "/api/events%0D%0AX-Injected:%201",
        "/api/configuration%1f", "/api/events%7F", "/api%09/events"}) {
    RawConnection connection(service_.port());
    connection.send("GET " + target + " HTTP/1.1\r\nHost: " + host_ + "\r\nConnection: close\r\n\r\n");
    const auto answer = connection.read_until_closed(1500ms);
    EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << target << ": " << answer.substr(0, 40);
    // Cutting /api/configuration%00anything at the NUL would serve the configuration, which
    // contains this address.
    EXPECT_EQ(answer.find("ops@example.com"), std::string::npos) << target;
  }
  // Encoded characters elsewhere in the path, and control characters in the query string, are not the path's.
  for (const std::string& target : {"/api/%65vents", "/api/events?search=%00%0a"}) {
    RawConnection connection(service_.port());
    connection.send("GET " + target + " HTTP/1.1\r\nHost: " + host_ + "\r\nConnection: close\r\n\r\n");
    // %65 decodes to a plain letter, so /api/%65vents reaches /api/events, and control characters
    // in the query do not make the request fail.
    EXPECT_EQ(connection.read_until_closed(1500ms).rfind("HTTP/1.1 200", 0), 0u) << target;
  }
}

// Bounded: about five seconds. The precise figures are in bench/README.md.
TEST_F(HttpFrontDoorTest, IdleAndSlowConnectionsDoNotHoldUpOthers) {
  // 100 connections that send nothing and 32 that send an unfinished head, while 60 fresh clients
  // each fetch a page; the 95th percentile of their times must stay under 100 ms.
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 100; ++i) idle.push_back(std::make_unique<RawConnection>(service_.port()));
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 32; ++i) {
    slow.push_back(std::make_unique<RawConnection>(service_.port()));
    slow.back()->send("GET /api/events HTTP/1.1\r\nHost: " + host_ + "\r\nX-Slow: ");
  }
  std::atomic<bool> done{false};
  // Adds one byte to every slow head each 200 ms, so none completes and none falls silent. done is
  // atomic because the main thread sets it while this thread reads it.
  std::thread trickle([&] {
    while (!done) {
      for (auto& connection : slow) connection->send("s");
      std::this_thread::sleep_for(200ms);
    }
  });
  // Gives the service time to take in all 132 connections before timing begins.
  std::this_thread::sleep_for(300ms);

  std::vector<double> milliseconds;
  for (int i = 0; i < 60; ++i) {
    // A new client on each pass, so every measurement includes opening a connection.
    httplib::Client client("127.0.0.1", service_.port());
    client.set_connection_timeout(2, 0);
    client.set_read_timeout(2, 0);
    const auto started = std::chrono::steady_clock::now();
    const auto result = client.Get("/api/events?page=1&pageSize=10");
    const double taken = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    // A failed or non-200 request counts as 2000 ms, its timeout, so it can only raise the
    // percentile.
    milliseconds.push_back(result && result->status == 200 ? taken : 2000.0);
  }
  done = true;
  trickle.join();
  std::sort(milliseconds.begin(), milliseconds.end());
  // With 60 samples the index is 60 * 95 / 100 = 57, the fourth slowest; the median, index 30, is
  // printed only on failure.
  EXPECT_LT(milliseconds[milliseconds.size() * 95 / 100], 100.0)
      << "median " << milliseconds[milliseconds.size() / 2] << " ms";
}

// A separate service with a 500 ms request deadline: a head that keeps receiving bytes but never
// completes must be cut, and a connection that sends nothing must be closed as well.
TEST(HttpFrontDoorLimits, ARequestHeadMustArriveWithinTheDeadline) {
  http::ConnectionLimits limits;
  limits.request_deadline = 500ms;
  RunningService service({}, store::SearchMethod::full_text_index, limits);
  const auto host = "127.0.0.1:" + std::to_string(service.port());

  RawConnection idle(service.port());
  RawConnection slow(service.port());
  slow.send("GET /api/events HTTP/1.1\r\nHost: " + host + "\r\nX-Slow: ");
  const auto started = std::chrono::steady_clock::now();
  bool cut = false;
  while (!cut && std::chrono::steady_clock::now() - started < 5s) {
    // Sends one byte, then waits up to 100 ms for a close; a failed send or a seen close ends the
    // loop, and the 5 s ceiling stops a missing deadline from hanging the test.
    cut = !slow.send("s") || slow.closed_by_server(100ms);
  }
  const auto taken = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(cut);
  // A lower bound: the cut must not come well before the deadline, and 400 ms leaves timing slack
  // below 500 ms.
  EXPECT_GE(taken, 400ms);
  // The silent connection was opened first, so by now its deadline has passed as well.
  EXPECT_TRUE(idle.closed_by_server(1s));

  // A kept-alive connection gets the same time again for each request.
  httplib::Client client("127.0.0.1", service.port());
  // Three requests 200 ms apart on one kept-alive connection span about 600 ms, past the 500 ms
  // deadline; each must still succeed, so the deadline restarts with each request.
  client.set_keep_alive(true);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(client.Get("/api/events")->status, 200);
    std::this_thread::sleep_for(200ms);
  }
}

// Connections beyond the cap wait in the listen queue instead of being served at once; the deadline frees the
// slots that idle connections hold, so an ordinary request still gets its answer.
TEST(HttpFrontDoorLimits, ConnectionsBeyondTheCapWaitForASlot) {
  // Eight slots, two threads and a 1 s deadline; 20 connections send nothing. The 8 s read timeout
  // leaves room for several rounds of slots being freed before the client's request is served.
  http::ConnectionLimits limits;
  limits.connections = 8;
  limits.threads = 2;
  limits.request_deadline = 1s;
  RunningService service({}, store::SearchMethod::full_text_index, limits);
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 20; ++i) idle.push_back(std::make_unique<RawConnection>(service.port()));
  // Lets the 20 connections reach the service before the real request queues behind them.
  std::this_thread::sleep_for(100ms);
  httplib::Client client("127.0.0.1", service.port());
  client.set_read_timeout(8, 0);
  const auto result = client.Get("/api/events");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  int closed = 0;
  for (auto& connection : idle) closed += connection->closed_by_server(50ms) ? 1 : 0;
  // At least eight closed: the slots freed by the deadline, each checked with up to 50 ms of
  // waiting.
  EXPECT_GE(closed, 8);
}

// Near the cap, connections sitting idle give way to new ones, well before the deadline would free them.
TEST(HttpFrontDoorLimits, IdleConnectionsGiveWayWhenTheCapIsNear) {
  http::ConnectionLimits limits;
  limits.connections = 8;
  limits.threads = 1;
  // Deadline and idle limit of 60 s rule out expiry, so any close seen here comes from giving way
  // near the cap.
  limits.request_deadline = 60s;
  limits.idle_seconds = 60;
  RunningService service({}, store::SearchMethod::full_text_index, limits);
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 8; ++i) {
    idle.push_back(std::make_unique<RawConnection>(service.port()));
    // 20 ms apart so the connections have a clear order of age.
    std::this_thread::sleep_for(20ms);
  }
  httplib::Client client("127.0.0.1", service.port());
  client.set_connection_timeout(10, 0);
  client.set_read_timeout(10, 0);
  const auto result = client.Get("/api/events");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  // The oldest connection is closed to make room, while the newest stays open.
  EXPECT_TRUE(idle.front()->closed_by_server(1s)) << "the longest idle gives way first";
  EXPECT_FALSE(idle.back()->closed_by_server(50ms));
}
