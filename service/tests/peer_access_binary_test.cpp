// Who may use the built service, tried with real users: clients run as nobody (or daemon) through setpriv against
// the program run as root and as an ordinary user. Switching users needs root, which CI has.

#include "support/child_process.h"
#include "support/http_expectations.h"
#include "support/temporary_directory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

using namespace service::test_support;

namespace {

// Absolute paths: the client is curl run through setpriv, so both tools must be installed at
// exactly these paths.
constexpr const char* kSetpriv = "/usr/bin/setpriv";
constexpr const char* kCurl = "/usr/bin/curl";
// Stored as a contact setting; refusals are later searched for part of it, to show a refused user
// never sees a stored secret.
constexpr const char* kBotToken = "123456:SECRET-BOT-TOKEN";

struct User {
  std::string name;
  uid_t uid;
  gid_t gid;

  // The command run as this user, with its primary group alone, as a login of it would have without extra groups.
  std::vector<std::string> runs(std::vector<std::string> command) const {
    // Root runs the command unchanged, since SetUp skips the tests unless the test process itself
    // is root. Any other user gets a setpriv prefix, e.g. nobody runs "setpriv --reuid=65534
    // --regid=65534 --clear-groups curl ...".
    if (uid == 0) return command;
    command.insert(command.begin(),
                   {kSetpriv, "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid), "--clear-groups"});
    return command;
  }
};

// These ids must match the machine's account database; the refusal text expected later names uid
// 65534 for nobody.
const User kRoot{"root", 0, 0};
const User kNobody{"nobody", 65534, 65534};  // primary group nogroup
const User kDaemon{"daemon", 1, 1};

// curl's -i output split in three; status stays 0 and the parts stay empty when the output does
// not start with an HTTP/1.1 status line.
struct Answer {
  int status = 0;
  std::string headers;
  std::string body;

  std::string header(const std::string& name) const {
    // The leading CRLF makes the name start a header line and keeps the status line from matching;
    // the match is case-sensitive.
    const auto at = headers.find("\r\n" + name + ": ");
    if (at == std::string::npos) return {};
    // Skips CRLF and ": " (4 characters) plus the name. headers ends with the CRLF of its last
    // line, so the find below also ends the last header's value.
    const auto start = at + name.size() + 4;
    return headers.substr(start, headers.find("\r\n", start) - start);
  }
};

class PeerAccessBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    // Switching users with setpriv and chown needs root, so the whole fixture is skipped without
    // it.
    if (::geteuid() != 0) GTEST_SKIP() << "running the client and the service as other users needs root";
    // The service's own user must reach its files below the temporary directory.
    ::chmod(directory_.path().c_str(), 0711);
  }

  // The service run by `user` with these settings; false when it did not start.
  bool start(const User& user, const std::string& settings) {
    // Each service user gets its own home in the temporary directory, owned by it with mode 0700,
    // holding its database and settings.
    const auto home = directory_.file(user.name);
    ::mkdir(home.c_str(), 0700);
    const auto settings_path = home + "/service.json";
    std::ofstream(settings_path) << settings;
    ::chmod(settings_path.c_str(), 0600);
    // On a failed chown this returns before any service is started.
    if (::chown(home.c_str(), user.uid, user.gid) != 0 || ::chown(settings_path.c_str(), user.uid, user.gid) != 0) {
      return false;
    }
    // Port 0 lets the system choose; the service reports the port on its first output line.
    service_ = std::make_unique<ChildProcess>(user.runs({SERVICE_BINARY, "--port", "0", "--demo-only", "--db",
                                                         home + "/service.db", "--settings", settings_path}),
                                              directory_.file("service.out"));
    const auto line = service_->first_line();
    const std::string marker = "listening on http://127.0.0.1:";
    if (!line || line->rfind(marker, 0) != 0) return false;
    port_ = std::stoi(line->substr(marker.size()));
    return true;
  }

  Answer request(const User& user, const std::string& method, const std::string& path, const std::string& body = "",
                 std::vector<std::string> headers = {}) {
    // -i puts the response head into the output parsed below. --noproxy "*" keeps proxy settings
    // off the loopback request. --max-time 10 ends it before the 15-second wait.
    std::vector<std::string> command{
        kCurl,        "-sS", "-i", "--noproxy", "*",
        "--max-time", "10",  "-X", method,      "http://127.0.0.1:" + std::to_string(port_) + path};
    // Content-Type is sent only with a body, so GET routes carry no extra header.
    if (!body.empty()) headers.push_back("Content-Type: application/json");
    for (const auto& header : headers) command.insert(command.end(), {"-H", header});
    if (!body.empty()) command.insert(command.end(), {"--data-binary", body});
    ChildProcess curl(user.runs(command), directory_.file("curl.out"));
    // EXPECT rather than ASSERT, since this function returns a value; a failed curl shows up as
    // status 0.
    EXPECT_EQ(curl.wait_for_exit(15000), 0) << curl.err();
    const auto out = curl.out();
    Answer answer;
    const auto head_end = out.find("\r\n\r\n");
    if (out.rfind("HTTP/1.1 ", 0) != 0 || head_end == std::string::npos) return answer;
    // Characters 9 to 11 of "HTTP/1.1 403 Forbidden" are "403".
    answer.status = std::stoi(out.substr(9, 3));
    answer.headers = out.substr(0, head_end + 2);
    answer.body = out.substr(head_end + 4);
    return answer;
  }

  // Members are destroyed in reverse order, so service_ goes before the directory holding its
  // files.
  TemporaryDirectory directory_;
  std::unique_ptr<ChildProcess> service_;
  int port_ = 0;
};

const std::string kStoredContacts = contacts_body("ops@example.com", "+15551234567", kBotToken, "42");
// Refused writes carry empty contacts; had any taken effect, the read-back at the end would no
// longer find the stored email and token.
const std::string kNoContacts = contacts_body("", "", "", "");

struct Route {
  std::string method;
  std::string path;
  std::string body;
};
// Includes a route that does not exist, which must still get 403: the refusal comes before any
// route matching.
const std::vector<Route> kEveryRoute{
    {"GET", "/api/configuration", ""},
    {"PUT", "/api/configuration", kNoContacts},
    {"POST", "/api/configuration", kNoContacts},
    {"GET", "/api/events?page=1&pageSize=10", ""},
    {"GET", "/api/alerts?page=1&pageSize=10", ""},
    {"GET", "/api/anomalies?page=1&pageSize=10", ""},
    {"GET", "/api/status", ""},
    {"POST", "/api/alerts/test", "{}"},
    {"GET", "/api/no-such-route", ""},
};

// The refusal's text as each screen of the console reads it: PUT's body as it is, other answers' "error" member.
std::string refusal_text(const std::string& method, const Answer& answer) {
  // Parsing with exceptions off turns a non-JSON body into a discarded value, so the result is ""
  // rather than a thrown error.
  if (method == "PUT") return answer.body;
  const auto body = nlohmann::json::parse(answer.body, nullptr, false);
  return body.is_object() && body["error"].is_string() ? body["error"].get<std::string>() : "";
}

}  // namespace

TEST_F(PeerAccessBinary, OthersAreRefusedOnEveryRouteAndChangeNothing) {
  ASSERT_TRUE(start(kRoot, "{}")) << service_->err();
  // Contacts are stored as root first, so the refused writes below would have something to
  // overwrite.
  ASSERT_EQ(request(kRoot, "PUT", "/api/configuration", kStoredContacts).status, 200);

  for (const auto& route : kEveryRoute) {
    const auto refused = request(kNobody, route.method, route.path, route.body);
    EXPECT_EQ(refused.status, 403) << route.method << " " << route.path;
    const auto text = refusal_text(route.method, refused);
    EXPECT_NE(text.find("user nobody (uid 65534) may not use the Quellwatch service"), std::string::npos)
        << route.method << " " << route.path << ": " << refused.body;
    EXPECT_NE(text.find("usermod -aG quellwatch nobody"), std::string::npos) << text;
    // Holds for every route, including the configuration GET that would return the token to an
    // allowed user.
    EXPECT_EQ(refused.body.find("SECRET-BOT-TOKEN"), std::string::npos);
  }

  // The console's page reads the refusal: its preflight is answered and the refusal carries the CORS header.
  const std::vector<std::string> from_console{"Origin: quellwatch://localhost"};
  // The preflight is answered with 204 and the allowed origin even for a refused user; the refused
  // PUT then carries the same CORS header, so the page can read the 403.
  const auto preflight = request(kNobody, "OPTIONS", "/api/configuration", "",
                                 {"Origin: quellwatch://localhost", "Access-Control-Request-Method: PUT"});
  EXPECT_EQ(preflight.status, 204);
  EXPECT_EQ(preflight.header("Access-Control-Allow-Origin"), "quellwatch://localhost");
  const auto refused_put = request(kNobody, "PUT", "/api/configuration", kNoContacts, from_console);
  EXPECT_EQ(refused_put.status, 403);
  EXPECT_EQ(refused_put.header("Access-Control-Allow-Origin"), "quellwatch://localhost");

  // Root reads back the contacts stored before the loop, so no refused request changed them.
  const auto stored = request(kRoot, "GET", "/api/configuration");
  ASSERT_EQ(stored.status, 200);
  const auto contacts = nlohmann::json::parse(stored.body);
  EXPECT_EQ(contacts["Email"], "ops@example.com");
  EXPECT_EQ(contacts["TelegramBotToken"], kBotToken);
  // The service's stderr names its own user, here root.
  EXPECT_NE(service_->err().find("the service's own user (root)"), std::string::npos) << service_->err();
}

TEST_F(PeerAccessBinary, TheAccessGroupAndTheServicesOwnUserAreAnswered) {
  struct Case {
    const char* name;
    User service_user;
    std::string settings;
    std::vector<User> answered;
    User refused;
    std::string refusal_says;
  };
  // In the first case, nobody is answered only through its primary group, because setpriv clears
  // every supplementary group. In the second, nobody runs the service, so nobody and root are
  // answered and daemon is refused.
  const std::vector<Case> cases{
      // nobody belongs to nogroup only as its primary group, and runs here without any supplementary group.
      {"a member through its primary group",
       kRoot,
       R"({"access": {"group": "nogroup"}})",
       {kNobody},
       kDaemon,
       "sudo usermod -aG nogroup daemon"},
      {"a service run by an ordinary user",
       kNobody,
       "{}",
       {kNobody, kRoot},
       kDaemon,
       "the service's own user (nobody)"},
  };
  for (const auto& c : cases) {
    // Each case starts a new service in place of the last, in the home of that case's service
    // user.
    ASSERT_TRUE(start(c.service_user, c.settings)) << c.name << ": " << service_->err();
    for (const auto& user : c.answered) {
      EXPECT_EQ(request(user, "PUT", "/api/configuration", kStoredContacts).status, 200) << c.name << ", " << user.name;
      EXPECT_EQ(request(user, "GET", "/api/configuration").status, 200) << c.name << ", " << user.name;
      EXPECT_EQ(request(user, "GET", "/api/alerts?page=1&pageSize=10").status, 200) << c.name << ", " << user.name;
    }
    const auto refused = request(c.refused, "GET", "/api/events?page=1&pageSize=10");
    EXPECT_EQ(refused.status, 403) << c.name;
    EXPECT_NE(refusal_text("GET", refused).find(c.refusal_says), std::string::npos) << c.name << ": " << refused.body;
  }
}
