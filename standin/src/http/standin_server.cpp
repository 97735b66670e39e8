/*
 * Builds the localhost HTTP server. The constructor sets up the thread pool, the body limit and
 * socket options, then installs hooks and routes. A pre-routing hook checks Host and Origin and
 * answers preflights; an error hook fills empty error bodies; an exception hook logs and answers
 * 500; the logger writes one line per request. bind() must come before run(), because it creates
 * the AccessPolicy from the bound port, and the pre-routing hook dereferences that policy. Request
 * timing passes from the pre-routing hook to the logger through a thread_local.
 */
#include "http/standin_server.h"

#include "http/json_shapes.h"
#include "http/request_log.h"
#include "http/routes.h"

#include <chrono>
#include <optional>

namespace standin::http {
namespace {

// This caps concurrent requests, so handlers hold at most this many reader connections at once.
constexpr std::size_t kWorkerThreads = 16;

// Set when routing of a request starts, read when its response is logged; httplib handles a request on one
// thread from start to end.
thread_local std::optional<std::chrono::steady_clock::time_point> request_started;

// True for PUT alone, so POST errors take the JSON format, matching the refusal formats in the
// configuration routes.
bool is_write(const httplib::Request& request) { return request.method == "PUT"; }

// PUT refusals are plain text, all others JSON.
void set_error(const httplib::Request& request, httplib::Response& response, int status, const std::string& message) {
  response.status = status;
  if (is_write(request)) {
    response.set_content(message, "text/plain; charset=utf-8");
  } else {
    response.set_content(to_wire(error_body(message)), "application/json");
  }
}

}  // namespace

// Only the method, path and store message reach the log. The client gets a generic 500 in the
// method's format.
void answer_database_failure(const httplib::Request& request, httplib::Response& response, const qw::Error& error,
                             const LogSink& log) {
  log("error handling " + request.method + " " + request.path + ": " + error.message);
  set_error(request, response, 500, "The service failed to handle the request; see its log.");
}

StandinServer::StandinServer(store::Database& database, ServerSettings settings)
    : database_(database), settings_(std::move(settings)) {
  // httplib calls this factory and owns the pool it returns.
  server_.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  // Larger bodies are answered 413. The message in install_error_bodies states 16 KiB, so it must
  // change along with kLargestBodyBytes.
  server_.set_payload_max_length(kLargestBodyBytes);
  server_.set_keep_alive_max_count(1000);
  // Headers and body leave in separate writes; without this, Nagle's algorithm holds the body back until the
  // client's delayed acknowledgement, some 40 ms on every kept-alive request.
  server_.set_tcp_nodelay(true);
  // httplib's default adds SO_REUSEPORT, which lets a second process bind the same port and take part of its
  // traffic; a port in use must be an error instead.
  server_.set_socket_options([](socket_t socket) {
    int yes = 1;
    // Only SO_REUSEADDR is set, so a restart can rebind a port still in TIME_WAIT.
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  install_access_checks();
  install_error_bodies();
  install_request_log();
  add_configuration_routes(server_, database_, settings_.log);
  add_list_routes(server_, database_, settings_.search_method, settings_.keep_search_counts, settings_.log);
}

qw::Result<int> StandinServer::bind(int port) {
  const int bound =
      port == 0 ? server_.bind_to_any_port("127.0.0.1") : (server_.bind_to_port("127.0.0.1", port) ? port : -1);
  // The message shows the requested port, so a failed bind(0) reads ":0".
  if (bound <= 0) return qw::fail("cannot listen on 127.0.0.1:" + std::to_string(port));
  // The policy needs the real port to judge Host and Origin values; binding again replaces it.
  policy_ = std::make_unique<AccessPolicy>(settings_.extra_origins, bound);
  return bound;
}

qw::Status StandinServer::run() {
  // Without this, the pre-routing hook would dereference a null policy on the first request.
  if (!policy_) return qw::fail("the server was started before it was bound to a port");
  // Blocks in httplib's accept loop until stop() ends it.
  server_.listen_after_bind();
  return {};
}

void StandinServer::stop() { server_.stop(); }

void StandinServer::install_access_checks() {
  // Runs before the body is read and before any route: a refused request has no effect.
  server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    // Starts the clock the logger reads.
    request_started = std::chrono::steady_clock::now();
    // Set before any check, so refusals also tell caches the answer depends on Origin.
    response.set_header("Vary", "Origin");
    if (!policy_->host_allowed(request.get_header_value("Host"))) {
      set_error(request, response, 421, "This service answers only to Host 127.0.0.1 or localhost with its port.");
      return httplib::Server::HandlerResponse::Handled;
    }
    // Requests without an Origin header, such as from command-line clients, pass this check.
    // Allowed origins are echoed back.
    if (request.has_header("Origin")) {
      const auto origin = request.get_header_value("Origin");
      if (!policy_->origin_allowed(origin)) {
        set_error(request, response, 403, "Requests from this origin are not allowed.");
        return httplib::Server::HandlerResponse::Handled;
      }
      response.set_header("Access-Control-Allow-Origin", origin);
    }
    // Preflights are answered here for any path, and a browser may cache the answer for 600
    // seconds.
    if (request.method == "OPTIONS") {
      response.status = 204;
      response.set_header("Access-Control-Allow-Methods", "GET, POST, PUT");
      response.set_header("Access-Control-Allow-Headers", "Content-Type");
      response.set_header("Access-Control-Max-Age", "600");
      response.set_header("Allow", "GET, POST, PUT, OPTIONS");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
}

void StandinServer::install_error_bodies() {
  const httplib::Server::HandlerWithResponse error_bodies = [](const httplib::Request& request,
                                                               httplib::Response& response) {
    // Bodies already set by routes or set_error (400, 403, 421, 500) are left as they are; only
    // empty error responses are filled.
    if (!response.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    switch (response.status) {
      case 404:
        set_error(request, response, 404, "No such resource: " + request.method + " " + request.path);
        break;
      case 413:
        set_error(request, response, 413, "The request body is larger than 16 KiB.");
        break;
      default:
        // Keeps the original status and gives it a generic message.
        set_error(request, response, response.status, "The request could not be handled.");
        break;
    }
    return httplib::Server::HandlerResponse::Handled;
  };
  server_.set_error_handler(error_bodies);
  // An exception thrown by a route is logged with its what() text (or "unknown error" for
  // non-standard throws) and answered with a generic 500.
  server_.set_exception_handler(
      [this](const httplib::Request& request, httplib::Response& response, std::exception_ptr error) {
        std::string what = "unknown error";
        try {
          std::rethrow_exception(error);
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {}
        settings_.log("error handling " + request.method + " " + request.path + ": " + what);
        set_error(request, response, 500, "The service failed to handle the request; see its log.");
      });
}

void StandinServer::install_request_log() {
  // Takes the start time set by the pre-routing hook, or 0 ms when that hook did not run on this
  // thread.
  server_.set_logger([this](const httplib::Request& request, const httplib::Response& response) {
    double milliseconds = 0;
    if (request_started) {
      milliseconds =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - *request_started).count();
      // Cleared so a later request on this worker thread cannot reuse a stale start.
      request_started.reset();
    }
    const bool has_origin = request.has_header("Origin");
    // The origin is copied into a string so the string_view passed below stays valid for the call.
    const std::string origin = has_origin ? request.get_header_value("Origin") : std::string();
    settings_.log(request_log_line(request.method, request.path, response.status, milliseconds,
                                   has_origin ? std::optional<std::string_view>(origin) : std::nullopt));
  });
}

}  // namespace standin::http
