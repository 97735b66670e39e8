#include "platform/client_hangup.h"

#include <winsock2.h>

namespace service::platform {

bool client_hung_up(int socket) {
  // Winsock has no POLLRDHUP: a readable socket whose next read would return end of file has been shut by the
  // client. Peeking leaves the request's bytes where the server reads them.
  WSAPOLLFD watched{static_cast<SOCKET>(socket), POLLRDNORM, 0};
  if (WSAPoll(&watched, 1, 0) <= 0) return false;
  if ((watched.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return true;
  char byte = 0;
  const int got = ::recv(static_cast<SOCKET>(socket), &byte, 1, MSG_PEEK);
  if (got == 0) return true;
  return got == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK;
}

}  // namespace service::platform
