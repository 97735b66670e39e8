// A tiny stand-in for the monitoring service, for the window tests: listens on 127.0.0.1:<port>, answers the
// configuration request with a fixed JSON body (CORS allowed for the caller's origin), and appends one line per
// request to a log file:  <METHOD> <PATH>[?<parameters>] origin=<Origin header or ->
// With a lists folder, GET /api/<name> answers the file <name>.json there as it is at that moment (a test rewrites
// it to make records arrive); every other list is empty.
//
//   qw-test-recorder <port> <log-file> [configuration-json [lists-folder]]
#include <httplib.h>

#include <regex>
#include <sstream>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>

namespace {

httplib::Server* g_server = nullptr;

void stop(int) {
  if (g_server) g_server->stop();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: qw-test-recorder <port> <log-file> [configuration-json]\n";
    return 2;
  }
  const int port = std::stoi(argv[1]);
  const std::string log_path = argv[2];
  const std::string configuration = argc > 3 ? argv[3] : "{}";
  const std::string lists = argc > 4 ? argv[4] : "";
  std::ofstream log(log_path, std::ios::app);
  std::mutex log_mutex;

  httplib::Server server;
  g_server = &server;
  std::signal(SIGTERM, stop);
  std::signal(SIGINT, stop);

  auto allow = [](const httplib::Request& req, httplib::Response& res) {
    const std::string origin = req.get_header_value("Origin");
    if (!origin.empty()) res.set_header("Access-Control-Allow-Origin", origin);
    res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, OPTIONS");
    res.set_header("Access-Control-Allow-Headers", "Content-Type");
    res.set_header("Vary", "Origin");
  };
  server.set_logger([&](const httplib::Request& req, const httplib::Response&) {
    const std::string origin = req.has_header("Origin") ? req.get_header_value("Origin") : "-";
    std::string parameters;
    for (const auto& [name, value] : req.params) parameters += (parameters.empty() ? "?" : "&") + name + "=" + value;
    std::lock_guard<std::mutex> lock(log_mutex);
    log << req.method << ' ' << req.path << parameters << " origin=" << origin << std::endl;
  });
  server.Options(".*", [&](const httplib::Request& req, httplib::Response& res) {
    allow(req, res);
    res.status = 204;
  });
  server.Get("/api/configuration", [&](const httplib::Request& req, httplib::Response& res) {
    allow(req, res);
    res.set_content(configuration, "application/json");
  });
  server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    allow(req, res);
    std::smatch list;
    if (!lists.empty() && std::regex_match(req.path, list, std::regex("/api/([a-z]+)"))) {
      std::ifstream file(lists + "/" + list[1].str() + ".json");
      std::ostringstream body;
      if (file && body << file.rdbuf()) return res.set_content(body.str(), "application/json");
    }
    res.set_content("{\"items\":[],\"totalCount\":0}", "application/json");
  });
  for (const char* pattern : {".*"}) {
    server.Post(pattern, [&](const httplib::Request& req, httplib::Response& res) {
      allow(req, res);
      res.set_content("{}", "application/json");
    });
    server.Put(pattern, [&](const httplib::Request& req, httplib::Response& res) {
      allow(req, res);
      res.set_content("{}", "application/json");
    });
  }
  if (!server.bind_to_port("127.0.0.1", port)) {
    std::cerr << "qw-test-recorder: cannot listen on 127.0.0.1:" << port << "\n";
    return 1;
  }
  std::cout << "listening" << std::endl;
  server.listen_after_bind();
  return 0;
}
