/*
 * Returns gethostname's name for this machine, or "localhost" when the call fails or gives an
 * empty name.
 */
#include "platform/local_host.h"

#include <unistd.h>

namespace service::platform {

std::string local_host_name() {
  // Zero-filled and passed one byte short, so the last byte stays a terminator even if the name is
  // cut off.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

}  // namespace service::platform
