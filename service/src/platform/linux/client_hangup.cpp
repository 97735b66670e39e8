/*
 * On Linux, a zero-timeout poll for POLLRDHUP; a hang-up, an error or an invalid descriptor each
 * count as gone.
 */
#include "platform/client_hangup.h"

#include <poll.h>

namespace service::platform {

bool client_hung_up(int socket) {
  pollfd watched{socket, POLLRDHUP, 0};
  return ::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace service::platform
