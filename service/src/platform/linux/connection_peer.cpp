/*
 * Finds the uid owning the client end of an accepted loopback TCP connection by asking the
 * kernel's sock_diag netlink interface for the one socket whose own endpoint is our peer and whose
 * remote endpoint is us. connection_peer_uid reads both addresses, checks that the peer is
 * loopback, builds the exact-match request with the helpers that copy addresses into inet_diag's
 * layout, and sends it over a netlink socket that Descriptor closes on every return. It then reads
 * the answers, skipping any that are not for this request, and returns the uid only after the
 * socket identity and the inode have both been checked.
 */
#include "platform/connection_peer.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace service::platform {
namespace {

// IPv4 counts when its top octet is 127. IPv6 counts for ::1, or for a v4-mapped address whose
// embedded IPv4 address starts at byte 12 with 127, e.g. ::ffff:127.0.0.1.
bool is_loopback(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    return (ntohl(reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr) >> 24) == 127;
  }
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
    return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
  }
  return false;
}

// Keeps network byte order, as inet_diag expects; IPv4 fills only words[0], and the rest stay zero
// from the zeroed request. Only AF_INET or AF_INET6 reach here, because of the family and loopback
// check made earlier.
void copy_endpoint(const sockaddr_storage& address, __be16& port, __be32 (&words)[4]) {
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    port = v4.sin_port;
    words[0] = v4.sin_addr.s_addr;
  } else {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    port = v6.sin6_port;
    std::memcpy(words, &v6.sin6_addr, sizeof words);
  }
}

// Compares ports and addresses only; the cookie is not compared.
bool same_socket(const inet_diag_sockid& a, const inet_diag_sockid& b) {
  return a.idiag_sport == b.idiag_sport && a.idiag_dport == b.idiag_dport &&
         std::memcmp(a.idiag_src, b.idiag_src, sizeof a.idiag_src) == 0 &&
         std::memcmp(a.idiag_dst, b.idiag_dst, sizeof a.idiag_dst) == 0;
}

// Reads errno when it is called, so it must follow the failing call directly; the netlink error
// path sets errno first for this reason.
qw::Failure<qw::Error> system_failure(const char* step) {
  return qw::fail(std::string("peer lookup: ") + step + ": " + std::strerror(errno));
}

// Closes the netlink socket on every return below; a negative fd is not closed.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

qw::Result<std::uint32_t> connection_peer_uid(int socket_fd) {
  sockaddr_storage local{};
  sockaddr_storage peer{};
  socklen_t local_size = sizeof local;
  socklen_t peer_size = sizeof peer;
  if (::getsockname(socket_fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0) {
    return system_failure("getsockname");
  }
  if (::getpeername(socket_fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) {
    return system_failure("getpeername");
  }
  // Both endpoints go into one request of a single family, so the families must match.
  if (peer.ss_family != local.ss_family || !is_loopback(peer)) {
    return qw::fail("peer lookup: the peer is not a TCP connection over loopback");
  }

  // An exact lookup (no dump): the kernel finds the socket whose own address and port are the peer's and whose
  // remote ones are ours, i.e. the other end of this very connection.
  struct {
    nlmsghdr header;
    inet_diag_req_v2 diag;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.header.nlmsg_seq = 1;
  request.diag.sdiag_family = static_cast<__u8>(local.ss_family);
  request.diag.sdiag_protocol = IPPROTO_TCP;
  // All TCP states are requested, so a socket in any state can be found.
  request.diag.idiag_states = ~0u;
  copy_endpoint(peer, request.diag.id.idiag_sport, request.diag.id.idiag_src);
  copy_endpoint(local, request.diag.id.idiag_dport, request.diag.id.idiag_dst);
  // No cookie is given, so the kernel matches the socket by its addresses and ports.
  request.diag.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.diag.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  Descriptor netlink{::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
  if (netlink.fd < 0) return system_failure("netlink socket");
  // Without a receive timeout, recvfrom would wait forever; after one second it fails instead, and
  // the lookup reports that failure.
  const timeval patience{1, 0};
  ::setsockopt(netlink.fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(netlink.fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
    return system_failure("sending the sock_diag request");
  }

  // The netlink macros read headers straight from this buffer, so it is aligned like one.
  alignas(nlmsghdr) char answer[8192];
  // Keeps reading datagrams until one of them holds this request's answer, an error, or the
  // timeout ends the wait.
  for (;;) {
    sockaddr_nl sender{};
    socklen_t sender_size = sizeof sender;
    const auto received =
        ::recvfrom(netlink.fd, answer, sizeof answer, 0, reinterpret_cast<sockaddr*>(&sender), &sender_size);
    if (received < 0 && errno == EINTR) continue;
    if (received < 0) return system_failure("reading the sock_diag answer");
    if (sender.nl_pid != 0) continue;  // only the kernel answers this
    // NLMSG_OK and NLMSG_NEXT use length as the bytes still unread and reduce it as they walk.
    int length = static_cast<int>(received);
    for (auto* message = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(message, length);
         message = NLMSG_NEXT(message, length)) {
      // A message with any other sequence number does not answer this request.
      if (message->nlmsg_seq != request.header.nlmsg_seq) continue;
      if (message->nlmsg_type == NLMSG_ERROR) {
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
        // ENOENT means the kernel has no socket with these endpoints.
        if (error->error == -ENOENT) return qw::fail("peer lookup: the peer's socket is gone");
        errno = -error->error;
        return system_failure("sock_diag");
      }
      // Other message types, and messages too short to hold an inet_diag_msg, are skipped.
      if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY || message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        continue;
      }
      const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
      // The exact lookup should return only the socket it was asked for; any other socket is
      // refused, never trusted.
      if (!same_socket(found->id, request.diag.id)) return qw::fail("peer lookup: the kernel named another socket");
      // A socket its process has closed (an orphan, or the time-wait remnant that takes its place) no longer says
      // who opened it: the kernel reports such remnants as owned by uid 0. Only a socket some process still holds
      // (it has an inode) names its owner.
      if (found->idiag_inode == 0) return qw::fail("peer lookup: the peer has closed its socket");
      return found->idiag_uid;
    }
  }
}

}  // namespace service::platform
