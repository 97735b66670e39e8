#include "http/api_server.h"

#include "http/request_gate.h"
#include "http/request_log.h"
#include "platform/connection_peer.h"
#include "platform/local_accounts.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <malloc.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>
#include <set>
#include <thread>

namespace service::http {
namespace {

using Clock = std::chrono::steady_clock;

// Long enough that a crowd reconnecting as fast as it is closed does not fill it: a connection the queue
// cannot take loses its SYN and retries only after a second.
constexpr int kListenBacklog = 1024;
constexpr auto kLongestSweepPause = std::chrono::milliseconds(100);

// One TCP connection, watched for the request deadline.
struct ConnectionState {
  int fd = -1;
  std::atomic<Clock::rep> receiving_since{0};  // 0: not receiving a request (its answer is on the way)
  // From a request's complete head to its answer sent; between requests the connection is idle.
  std::atomic<bool> in_request{false};
  bool cut = false;  // guarded by the daemon's connections_mutex
  PeerVerdict peer;  // on the user who opened it, decided once when it was accepted
};

// One request, from its request line to its answer.
struct RequestState {
  HttpRequest request;
  Clock::time_point started = Clock::now();
  int status = 0;  // the answer's, once given
  bool head_read = false;
  bool path_clean = true;
  bool body_dropped = false;
  std::optional<HttpReply> ready;  // given by a search worker while the connection was suspended
};

bool may_carry_body(const HttpRequest& head) {
  const auto length = head.header("Content-Length");
  return Routes::takes_body(head.method) || head.header("Transfer-Encoding") || (length && *length != "0");
}

ConnectionState* state_of(MHD_Connection* connection) {
  const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info == nullptr ? nullptr : static_cast<ConnectionState*>(info->socket_context);
}

}  // namespace

struct ApiServer::Daemon {
  explicit Daemon(ApiServer& owner) : server(owner) {}

  ApiServer& server;
  MHD_Daemon* mhd = nullptr;
  std::mutex connections_mutex;
  std::set<ConnectionState*> connections;
  std::mutex lookup_failures_mutex;
  std::set<std::string> lookup_failures;  // logged once each

  // Searches waiting for a worker (their connections suspended), and the workers.
  struct Search {
    MHD_Connection* connection;
    RequestState* state;
  };
  std::mutex searches_mutex;
  std::condition_variable searches_wake;
  std::deque<Search> searches;
  unsigned searches_taken = 0;  // waiting or being answered
  bool searches_stopping = false;
  std::vector<std::thread> search_workers;

  void start_search_workers() {
    for (unsigned i = 0; i < server.settings_.limits.search_workers; ++i) {
      search_workers.emplace_back([this] { answer_searches(); });
    }
  }

  // Answers what is still waiting with a refusal; call before the server library stops (it cannot stop with
  // connections suspended).
  void stop_search_workers() {
    {
      std::lock_guard lock(searches_mutex);
      searches_stopping = true;
    }
    searches_wake.notify_all();
    for (auto& worker : search_workers) worker.join();
    search_workers.clear();
  }

  bool take_search_place() {
    std::lock_guard lock(searches_mutex);
    const auto& limits = server.settings_.limits;
    if (searches_stopping || search_workers.empty() ||
        searches_taken >= limits.search_workers + limits.waiting_searches) {
      return false;
    }
    ++searches_taken;
    return true;
  }

  void hand_over_search(MHD_Connection* connection, RequestState* state) {
    {
      std::lock_guard lock(searches_mutex);
      searches.push_back({connection, state});
    }
    searches_wake.notify_one();
  }

  void answer_searches() {
    for (;;) {
      Search search{};
      bool stopping = false;
      {
        std::unique_lock lock(searches_mutex);
        searches_wake.wait(lock, [this] { return searches_stopping || !searches.empty(); });
        if (searches.empty()) return;
        search = searches.front();
        searches.pop_front();
        stopping = searches_stopping;
      }
      auto& request = search.state->request;
      search.state->ready =
          stopping ? error_reply(request.method, 503, "The service is stopping.") : server.routes_.answer(request);
      MHD_resume_connection(search.connection);
      bool last = false;
      {
        std::lock_guard lock(searches_mutex);
        last = --searches_taken == 0;
      }
      // A full-text phrase can take hundreds of MB while it runs; hand them back to the system once no search
      // is running rather than keep them in the allocator's free lists.
      if (last) malloc_trim(0);
    }
  }

  // Near the cap, the connection that has sat idle the longest between requests gives way to the new one.
  void give_way_if_crowded(const ConnectionState* newcomer) {
    const auto cap = server.settings_.limits.connections;
    const std::size_t crowded = cap - cap / 8;
    std::size_t open = 0;
    ConnectionState* longest_idle = nullptr;
    for (auto* state : connections) {
      if (state->cut) continue;
      ++open;
      if (state == newcomer || state->in_request || state->fd < 0) continue;
      if (longest_idle == nullptr || state->receiving_since < longest_idle->receiving_since) longest_idle = state;
    }
    if (open > crowded && longest_idle != nullptr) {
      ::shutdown(longest_idle->fd, SHUT_RDWR);
      longest_idle->cut = true;
    }
  }

  static void on_connection(void* cls, MHD_Connection* connection, void** socket_context,
                            MHD_ConnectionNotificationCode code) {
    auto& daemon = *static_cast<Daemon*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      auto* state = new ConnectionState;
      const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
      state->fd = info == nullptr ? -1 : info->connect_fd;
      state->peer = daemon.decide_peer(state->fd);
      state->receiving_since = Clock::now().time_since_epoch().count();
      std::lock_guard lock(daemon.connections_mutex);
      daemon.connections.insert(state);
      *socket_context = state;
      daemon.give_way_if_crowded(state);
    } else if (auto* state = static_cast<ConnectionState*>(*socket_context)) {
      std::lock_guard lock(daemon.connections_mutex);
      daemon.connections.erase(state);
      delete state;
      *socket_context = nullptr;
    }
  }

  PeerVerdict decide_peer(int fd) {
    const auto uid = fd < 0 ? qw::Result<std::uint32_t>(qw::fail("no socket")) : platform::connection_peer_uid(fd);
    if (!uid) {
      std::lock_guard lock(lookup_failures_mutex);
      if (lookup_failures.size() < 32 && lookup_failures.insert(uid.error().message).second) {
        server.settings_.log("access: " + uid.error().message + "; such connections are refused");
      }
    }
    return server.peer_policy_->decide(uid);
  }

  // Called with the request target as sent, before the server library decodes it.
  static void* on_request_line(void*, const char* target, MHD_Connection*) {
    auto* state = new RequestState;
    state->path_clean = target != nullptr && request_path_is_clean(target);
    return state;
  }

  static MHD_Result on_request(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                               const char* upload_data, std::size_t* upload_data_size, void** con_cls) {
    auto& daemon = *static_cast<Daemon*>(cls);
    auto& server = daemon.server;
    if (*con_cls == nullptr) *con_cls = new RequestState;
    auto& state = *static_cast<RequestState*>(*con_cls);
    if (!state.head_read) {
      state.head_read = true;
      state.request.method = method;
      state.request.path = url;
      MHD_get_connection_values_n(connection, MHD_HEADER_KIND, &Daemon::add_header, &state.request);
      MHD_get_connection_values_n(connection, MHD_GET_ARGUMENT_KIND, &Daemon::add_param, &state.request);
      auto* const connection_state = state_of(connection);
      if (connection_state != nullptr) {
        connection_state->in_request = true;
        state.request.client_socket = connection_state->fd;
        const auto deadline = server.settings_.limits.request_deadline;
        // Room to answer before the connection is cut at the deadline.
        const auto margin = std::min<Clock::duration>(std::chrono::seconds(1), deadline / 4);
        state.request.answer_by =
            Clock::time_point(Clock::duration(connection_state->receiving_since.load())) + deadline - margin;
      }
      if (!state.path_clean) {
        return daemon.answer(connection, state,
                             error_reply(state.request.method, 400, "The request path holds a control character."),
                             may_carry_body(state.request));
      }
      static const PeerVerdict unregistered{false, "Access refused: the service lost track of this connection."};
      const auto& peer = connection_state != nullptr ? connection_state->peer : unregistered;
      if (auto refusal = refuse_before_body(state.request, *server.policy_, peer, server.routes_, kLargestBodyBytes)) {
        // A user who may not use the service has no reason to keep the connection.
        return daemon.answer(connection, state, std::move(*refusal), may_carry_body(state.request) || !peer.allowed);
      }
      return MHD_YES;
    }
    if (upload_data != nullptr && *upload_data_size > 0) {
      // Chunked bodies declare no length up front: count them as they come and drop the connection at the bound.
      if (state.request.body.size() + *upload_data_size > kLargestBodyBytes) {
        state.body_dropped = true;
        return MHD_NO;
      }
      state.request.body.append(upload_data, *upload_data_size);
      *upload_data_size = 0;
      return MHD_YES;
    }
    if (state.ready) {
      auto reply = std::move(*state.ready);
      state.ready.reset();
      return daemon.answer(connection, state, std::move(reply), false);
    }
    if (server.routes_.costly(state.request)) {
      if (!daemon.take_search_place()) {
        auto busy = error_reply(state.request.method, 503, "Too many searches at once; try again shortly.");
        busy.headers.emplace_back("Retry-After", "1");
        return daemon.answer(connection, state, std::move(busy), false);
      }
      MHD_suspend_connection(connection);
      daemon.hand_over_search(connection, &state);
      return MHD_YES;
    }
    return daemon.answer(connection, state, server.routes_.answer(state.request), false);
  }

  MHD_Result answer(MHD_Connection* connection, RequestState& state, HttpReply reply, bool close) {
    add_cors_headers(state.request, *server.policy_, reply);
    auto* response = MHD_create_response_from_buffer(reply.body.size(), reply.body.data(), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) return MHD_NO;
    if (!reply.content_type.empty()) MHD_add_response_header(response, "Content-Type", reply.content_type.c_str());
    for (const auto& [name, value] : reply.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
    // The body that was not read must not be taken for the next request.
    if (close) MHD_add_response_header(response, "Connection", "close");
    const auto queued = MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
    MHD_destroy_response(response);
    state.status = reply.status;
    if (auto* connection_state = state_of(connection)) connection_state->receiving_since = 0;
    return queued;
  }

  static void on_completed(void* cls, MHD_Connection* connection, void** con_cls, MHD_RequestTerminationCode) {
    auto& daemon = *static_cast<Daemon*>(cls);
    auto* state = static_cast<RequestState*>(*con_cls);
    if (state != nullptr && state->status != 0) {
      const double milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - state->started).count();
      daemon.server.settings_.log(request_log_line(state->request.method, state->request.path, state->status,
                                                   milliseconds, state->request.header("Origin")));
    } else if (state != nullptr && state->body_dropped) {
      // No answer was sent: the connection was closed in the middle of the body.
      daemon.server.settings_.log(state->request.method + " " + state->request.path +
                                  ": connection dropped, its body went over " +
                                  std::to_string(kLargestBodyBytes / 1024) + " KiB");
    }
    delete state;
    *con_cls = nullptr;
    // The next request's time starts now.
    if (auto* connection_state = state_of(connection)) {
      connection_state->receiving_since = Clock::now().time_since_epoch().count();
      connection_state->in_request = false;
    }
  }

  static MHD_Result add_header(void* cls, MHD_ValueKind, const char* key, std::size_t key_size, const char* value,
                               std::size_t value_size) {
    static_cast<HttpRequest*>(cls)->headers.emplace(std::string(key, key_size),
                                                    value == nullptr ? std::string() : std::string(value, value_size));
    return MHD_YES;
  }

  static MHD_Result add_param(void* cls, MHD_ValueKind, const char* key, std::size_t key_size, const char* value,
                              std::size_t value_size) {
    static_cast<HttpRequest*>(cls)->params.emplace(std::string(key, key_size),
                                                   value == nullptr ? std::string() : std::string(value, value_size));
    return MHD_YES;
  }

  // Ends connections whose request has taken longer than the deadline; shutting the socket down lets the
  // server library notice and close it on its own thread.
  void cut_late_connections(std::chrono::milliseconds deadline) {
    const auto now = Clock::now().time_since_epoch().count();
    const auto allowed = std::chrono::duration_cast<Clock::duration>(deadline).count();
    std::lock_guard lock(connections_mutex);
    for (auto* state : connections) {
      const auto since = state->receiving_since.load();
      if (since != 0 && !state->cut && now - since > allowed && state->fd >= 0) {
        ::shutdown(state->fd, SHUT_RDWR);
        state->cut = true;
      }
    }
  }
};

ApiServer::ApiServer(store::Database& database, ServerSettings settings)
    : settings_(std::move(settings)),
      routes_(
          database, settings_.search_method, settings_.keep_search_counts, settings_.log, settings_.budgets,
          settings_.status,
          settings_.delivery ? std::make_unique<TestAlertRoute>(*settings_.delivery, settings_.hostname) : nullptr) {}

ApiServer::~ApiServer() {
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

qw::Result<int> ApiServer::bind(int port) {
  const auto failure = [&] {
    const std::string reason = std::strerror(errno);
    if (listen_fd_ >= 0) ::close(listen_fd_);
    listen_fd_ = -1;
    return qw::fail("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + reason);
  };
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd_ < 0) return failure();
  // SO_REUSEADDR only: SO_REUSEPORT would let a second process bind the same port and take part of its traffic.
  int yes = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return failure();
  if (::listen(listen_fd_, kListenBacklog) != 0) return failure();
  socklen_t length = sizeof address;
  if (::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return failure();
  const int bound = ntohs(address.sin_port);
  policy_ = std::make_unique<AccessPolicy>(settings_.extra_origins, bound);
  peer_policy_ = std::make_unique<PeerAccessPolicy>(
      ::geteuid(), settings_.access.group, platform::local_group_id(settings_.access.group), platform::local_account);
  return bound;
}

std::string ApiServer::access_summary() const { return peer_policy_ ? peer_policy_->summary() : std::string(); }

qw::Status ApiServer::run() {
  if (!policy_ || !peer_policy_ || listen_fd_ < 0) {
    return qw::fail("the server was started before it was bound to a port");
  }
  const auto& limits = settings_.limits;
  Daemon daemon(*this);
  daemon.mhd = MHD_start_daemon(
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr,
      &Daemon::on_request, &daemon, MHD_OPTION_URI_LOG_CALLBACK, &Daemon::on_request_line, nullptr,
      MHD_OPTION_LISTEN_SOCKET, listen_fd_, MHD_OPTION_THREAD_POOL_SIZE, limits.threads, MHD_OPTION_CONNECTION_LIMIT,
      limits.connections, MHD_OPTION_CONNECTION_TIMEOUT, limits.idle_seconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      limits.head_bytes, MHD_OPTION_NOTIFY_CONNECTION, &Daemon::on_connection, &daemon, MHD_OPTION_NOTIFY_COMPLETED,
      &Daemon::on_completed, &daemon, MHD_OPTION_END);
  if (daemon.mhd == nullptr) return qw::fail("the HTTP server could not start");
  listen_fd_ = -1;  // the daemon closes it when stopped
  daemon.start_search_workers();

  const auto pause = std::min<std::chrono::milliseconds>(kLongestSweepPause, limits.request_deadline / 4);
  running_ = true;
  {
    std::unique_lock lock(stop_mutex_);
    while (!stop_wake_.wait_for(lock, pause, [this] { return stopping_; })) {
      lock.unlock();
      daemon.cut_late_connections(limits.request_deadline);
      lock.lock();
    }
  }
  running_ = false;
  daemon.stop_search_workers();
  MHD_stop_daemon(daemon.mhd);
  return {};
}

void ApiServer::stop() {
  {
    std::lock_guard lock(stop_mutex_);
    stopping_ = true;
  }
  stop_wake_.notify_all();
}

}  // namespace service::http
