#pragma once
// The local SMTP server or HTTP endpoint of tests/delivery/fake_servers.py, on 127.0.0.1, with what it received.

#include "support/child_process.h"
#include "support/temporary_directory.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace service::test_support {

class FakeServer {
 public:
  // kind: "smtp" or "http"; options as fake_servers.py takes them. http_script: one JSON answer per entry.
  FakeServer(const std::string& kind, std::vector<std::string> options = {},
             const std::vector<nlohmann::json>& http_script = {});
  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string certificate() const { return directory_.file("server.pem"); }
  std::vector<nlohmann::json> received() const;
  // When each HTTP answer started to go out, in the order of the requests answered.
  std::vector<nlohmann::json> answered() const;
  // Waits until at least n messages or requests arrived; what arrived by then.
  std::vector<nlohmann::json> wait_for(std::size_t n, int timeout_ms = 20000) const;

 private:
  std::vector<nlohmann::json> entries(const std::string& log) const;
  TemporaryDirectory directory_;
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
};

}  // namespace service::test_support
