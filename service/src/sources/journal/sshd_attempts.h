#pragma once
// One try, one count, and no count for what is not a try. sshd names a single password (or key) try in more than
// one line: it announces a try it will refuse ("Invalid user X from A port P", "User X from A not allowed because
// ...", "ROOT LOGIN REFUSED FROM A port P") and then reports it ("Failed password for invalid user X ..."); PAM's
// verdict on a keyboard-interactive try comes first ("error: PAM: Authentication failure for X from A") and sshd's
// own line for the same try follows from the connection's fourth failure on; it logs the client's query for the
// methods on offer ("Failed none for ...", no secret tried); and it closes a connection that used up its tries with a
// line of its own after that try's failure. A client trying its keys in turn is refused each key it holds for the
// account before the right one: those refusals ("Failed publickey" of an existing user) count only when the
// connection ends without a login, and then once, on the line that ends it ("Connection closed by authenticating
// user ..."), which is the only trace of a key-only failure at sshd's default log level anyway. Every line stays
// recorded; this says which of them add a try.
//
// A connection is one sshd process: lines are paired by host and _PID, both set by journald, never by the sender.
// Threat model: the client chooses the user name and, by connecting, how many connections there are. A pairing
// needs the same user and address on both lines, so a name cannot pair with another connection's try. The state
// is bounded: at most kMostConnections connections, and one not heard of for kForgottenAfterMs (sshd gives a
// connection 120 s to log in by default) is taken as gone, so a reused process id starts afresh.

#include "sources/journal/auth_line_parser.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace service::sources::journal {

class SshdAttempts {
 public:
  static constexpr std::size_t kMostConnections = 4096;
  static constexpr std::int64_t kForgottenAfterMs = 10 * 60 * 1000;

  // Whether record (of the entry of host and pid, written at unix_ms) adds a try; records of other programs always do.
  bool counts(const std::string& host, const std::string& pid, const AuthRecord& record, std::int64_t unix_ms);

  std::size_t connections() const { return connections_.size(); }

 private:
  // A line that named a try whose report may still follow.
  enum class Pending { none, announced, pam };
  struct Connection {
    Pending pending = Pending::none;
    std::string username;
    std::string ip_address;
    bool counted = false;  // some line of this connection added a try
    std::int64_t last_unix_ms = 0;
  };
  Connection& connection(const std::string& host, const std::string& pid, std::int64_t unix_ms);

  std::map<std::pair<std::string, std::string>, Connection> connections_;
};

}  // namespace service::sources::journal
