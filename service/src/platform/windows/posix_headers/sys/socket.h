#pragma once
// Winsock declares what this POSIX header does (inet_pton, sockaddr_in6, AF_INET6) for the shared sources.
#include <winsock2.h>
#include <ws2tcpip.h>
