#pragma once
// Who opened a TCP connection this process accepted: the user id owning the socket at the other end. Only a peer on
// this machine has one; each platform reads it from its own socket table (Linux: sock_diag).

#include <qw/result.h>

#include <cstdint>

namespace service::platform {

// The user id owning the other end of the accepted connection socket_fd, or why it cannot be told: the peer is not
// a loopback address, its socket is gone or held by no process any more, or the lookup itself failed. A caller that
// must know whom it serves takes every failure for a stranger.
qw::Result<std::uint32_t> connection_peer_uid(int socket_fd);

}  // namespace service::platform
