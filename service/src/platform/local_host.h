#pragma once

#include <string>

namespace service::platform {

// This machine's name as its events carry it ("localhost" when it has none), so every part that names this host
// names the same one.
std::string local_host_name();

}  // namespace service::platform
