// The user behind a loopback connection, read from the kernel's socket table, and the account database's view of
// a user's groups: real sockets and real accounts.

#include "platform/connection_peer.h"
#include "platform/local_accounts.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

using service::platform::connection_peer_uid;

namespace {

constexpr std::uint32_t kNobody = 65534;

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// A listening socket on the loopback address of `family`, port chosen by the system.
struct Listener {
  explicit Listener(int family) : family(family) {
    socket.fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (family == AF_INET) {
      auto& v4 = reinterpret_cast<sockaddr_in&>(address);
      v4.sin_family = AF_INET;
      v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    } else {
      auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
      v6.sin6_family = AF_INET6;
      v6.sin6_addr = in6addr_loopback;
    }
    socklen_t size = sizeof address;
    ok = socket.fd >= 0 && ::bind(socket.fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
         ::listen(socket.fd, 4) == 0 && ::getsockname(socket.fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  }

  int connect() const {
    const int client = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const socklen_t size = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    if (client < 0 || ::connect(client, reinterpret_cast<const sockaddr*>(&address), size) != 0) return -1;
    return client;
  }
  int accept() const { return ::accept4(socket.fd, nullptr, nullptr, SOCK_CLOEXEC); }

  int family;
  Fd socket;
  sockaddr_storage address{};
  bool ok = false;
};

}  // namespace

TEST(ConnectionPeer, NamesThisProcessUserOverIPv4AndIPv6Loopback) {
  for (const int family : {AF_INET, AF_INET6}) {
    const Listener listener(family);
    if (!listener.ok && family == AF_INET6) continue;  // a machine without IPv6 loopback
    ASSERT_TRUE(listener.ok) << family;
    const Fd client{listener.connect()};
    ASSERT_GE(client.fd, 0);
    const Fd accepted{listener.accept()};
    const auto uid = connection_peer_uid(accepted.fd);
    ASSERT_TRUE(uid) << uid.error().message;
    EXPECT_EQ(*uid, ::geteuid()) << family;
  }
}

TEST(ConnectionPeer, NamesAnotherUserWhoConnects) {
  if (::geteuid() != 0) GTEST_SKIP() << "connecting as another user needs root";
  const Listener listener(AF_INET);
  ASSERT_TRUE(listener.ok);
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    // nobody connects and holds the connection open until told.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(1);
    const int client = listener.connect();
    char byte = client >= 0 ? 'y' : 'n';
    (void)!::write(ready[1], &byte, 1);
    (void)!::read(release[0], &byte, 1);
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  const Fd accepted{listener.accept()};
  const auto uid = connection_peer_uid(accepted.fd);
  (void)!::write(release[1], "x", 1);
  ::waitpid(child, nullptr, 0);
  for (const int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
  ASSERT_TRUE(uid) << uid.error().message;
  EXPECT_EQ(*uid, kNobody);
}

TEST(ConnectionPeer, APeerThatClosedItsSocketIsNotTakenForRoot) {
  // A closed client socket lives on as an orphan or a time-wait remnant that the kernel reports as uid 0; a user
  // who sent a request and closed at once must not pass for root.
  const Listener listener(AF_INET);
  ASSERT_TRUE(listener.ok);
  const int client = listener.connect();
  ASSERT_GE(client, 0);
  const Fd accepted{listener.accept()};
  ::close(client);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto uid = connection_peer_uid(accepted.fd);
  ASSERT_FALSE(uid) << "read as uid " << *uid;
  EXPECT_NE(uid.error().message.find("closed"), std::string::npos) << uid.error().message;
}

TEST(ConnectionPeer, SocketsThatAreNotTcpConnectionsHaveNoPeer) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const Fd first{pair[0]}, second{pair[1]};
  EXPECT_FALSE(connection_peer_uid(first.fd));
  EXPECT_FALSE(connection_peer_uid(-1));
}

TEST(LocalAccounts, GroupsIncludeThePrimaryOneAndUnknownNamesAreNothing) {
  // nobody's primary group is nogroup, which lists no members: only the primary group makes it one of nobody's.
  const auto nobody = service::platform::local_account(kNobody);
  ASSERT_TRUE(nobody);
  EXPECT_EQ(nobody->name, "nobody");
  const auto nogroup = service::platform::local_group_id("nogroup");
  ASSERT_TRUE(nogroup);
  EXPECT_NE(std::find(nobody->group_ids.begin(), nobody->group_ids.end(), *nogroup), nobody->group_ids.end());

  EXPECT_FALSE(service::platform::local_group_id("no-such-group-for-quellwatch"));
  EXPECT_FALSE(service::platform::local_account(3999999999u));
}
