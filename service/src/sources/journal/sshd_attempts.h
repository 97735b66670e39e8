#pragma once
// One try, one count: sshd names a single password (or key) try in more than one line. For a user that does not
// exist it announces the try ("Invalid user X from A port P") and then reports it ("Failed password for invalid user
// X from A port P ssh2"); it logs the client's query for the methods on offer ("Failed none for ...", no secret
// tried); and it closes a connection that used up its tries with a line of its own after that try's failure. Every
// line stays recorded; this says which of them add a try. A connection is one sshd process: lines are paired by
// host and _PID, and the announcement by user and address too.

#include "sources/journal/auth_line_parser.h"

#include <cstddef>
#include <map>
#include <string>
#include <utility>

namespace service::sources::journal {

class SshdAttempts {
 public:
  // Whether record (of the entry of host and pid) adds a try; records of other programs always do.
  bool counts(const std::string& host, const std::string& pid, const AuthRecord& record);

 private:
  struct Announced {
    std::string username;
    std::string ip_address;
  };
  // Connections closed right after the announcement leave theirs here; the bound keeps that finite.
  static constexpr std::size_t kMostAnnounced = 4096;
  std::map<std::pair<std::string, std::string>, Announced> announced_;
};

}  // namespace service::sources::journal
