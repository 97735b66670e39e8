/*
 * Holds one blocking TCP socket to the loopback address, so a test can send any bytes and watch
 * how the server answers or hangs up. If the socket or the connect fails, fd_ is -1; send then
 * returns false and the reading methods return at once.
 */
#include "support/raw_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace service::test_support {

RawConnection::RawConnection(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::send(const std::string& bytes) {
  std::size_t sent = 0;
  while (fd_ >= 0 && sent < bytes.size()) {
    // MSG_NOSIGNAL turns a send to a closed peer into an error instead of SIGPIPE. A partial send
    // is continued from where it stopped.
    const auto n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return fd_ >= 0;
}

void RawConnection::close_write_side() { ::shutdown(fd_, SHUT_WR); }

std::string RawConnection::read_until_closed(std::chrono::milliseconds quiet) {
  std::string received;
  char buffer[4096];
  while (fd_ >= 0) {
    pollfd ready{fd_, POLLIN, 0};
    // Stops when quiet passes with nothing to read, on a poll error, or at end of stream or a read
    // error, and returns what arrived until then.
    if (::poll(&ready, 1, static_cast<int>(quiet.count())) <= 0) break;
    const auto n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  return received;
}

bool RawConnection::closed_by_server(std::chrono::milliseconds wait) {
  const auto give_up = std::chrono::steady_clock::now() + wait;
  char buffer[4096];
  while (fd_ >= 0 && std::chrono::steady_clock::now() < give_up) {
    pollfd ready{fd_, POLLIN, 0};
    // Polls in 50 ms steps. Bytes the server still sends are read and dropped; only end of stream
    // or an error counts as closed.
    if (::poll(&ready, 1, 50) <= 0) continue;
    const auto n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return true;  // end of stream or reset
  }
  return false;
}

}  // namespace service::test_support
