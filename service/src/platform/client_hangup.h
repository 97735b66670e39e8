#pragma once
// Whether the client of an accepted connection has gone (closed its end, reset it, or the socket broke), told
// without waiting and without taking anything from the socket. Each platform asks its own socket layer.

namespace service::platform {

bool client_hung_up(int socket);

}  // namespace service::platform
