/*
 * Runs a Python fake server of the given kind in a private temporary directory and reads the port
 * it prints as its first line. An optional HTTP script is written there as one JSON object per
 * line. The server logs what it received and answered as JSON lines, which are parsed on every
 * read, and `wait_for` polls those logs.
 */
#include "support/fake_server.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace service::test_support {

FakeServer::FakeServer(const std::string& kind, std::vector<std::string> options,
                       const std::vector<nlohmann::json>& http_script) {
  // The script path comes from the `FAKE_SERVERS_SCRIPT` macro, and the directory is where the
  // server writes its logs.
  std::vector<std::string> argv{"/usr/bin/python3", FAKE_SERVERS_SCRIPT, kind, directory_.path().string()};
  if (!http_script.empty()) {
    const auto script = directory_.file("script.jsonl");
    std::ofstream out(script);
    for (const auto& step : http_script) out << step.dump() << "\n";
    argv.insert(argv.end(), {"--script", script});
  }
  argv.insert(argv.end(), options.begin(), options.end());
  // Appended after the caller's options, so every server is told a lifetime of 600.
  argv.insert(argv.end(), {"--lifetime", "600"});
  process_ = std::make_unique<ChildProcess>(argv, directory_.file("out"));
  const auto line = process_->first_line();
  // A process that ends or prints nothing within the timeout fails construction, with its standard
  // error in the message.
  if (!line) throw std::runtime_error("fake " + kind + " server did not start: " + process_->err());
  // `std::stoi` throws when the first line does not start with a number.
  port_ = std::stoi(*line);
}

// Lines that fail to parse are skipped, not thrown, since the file may be read mid-write.
std::vector<nlohmann::json> FakeServer::entries(const std::string& log) const {
  std::vector<nlohmann::json> entries;
  std::istringstream lines(file_text(directory_.file(log)));
  for (std::string line; std::getline(lines, line);) {
    auto entry = nlohmann::json::parse(line, nullptr, false);
    if (!entry.is_discarded()) entries.push_back(std::move(entry));  // a line being written is read next time
  }
  return entries;
}

std::vector<nlohmann::json> FakeServer::received() const { return entries("received.jsonl"); }

std::vector<nlohmann::json> FakeServer::answered() const { return entries("answered.jsonl"); }

// Returns once at least `n` entries are logged, or at the deadline with whatever was read, so
// callers must check the size.
std::vector<nlohmann::json> FakeServer::wait_for(std::size_t n, int timeout_ms) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  auto entries = received();
  while (entries.size() < n && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    entries = received();
  }
  return entries;
}

}  // namespace service::test_support
