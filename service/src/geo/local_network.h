#pragma once
// Addresses that never leave the site (private, loopback, link-local, unique local) have no place on a map: they
// read as the local network. IPv4 addresses inside IPv6 (::ffff:10.0.0.1) count as the IPv4 address.

#include <string>

namespace service::geo {

inline constexpr const char* kLocalNetworkCountry = "Local network";

bool is_local_network_address(const std::string& ip_address);

}  // namespace service::geo
