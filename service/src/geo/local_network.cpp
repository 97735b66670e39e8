/*
 * Decides whether an address in text form lies in a range that is not routed publicly, trying IPv4
 * first and then IPv6, with IPv4-mapped IPv6 addresses judged as IPv4.
 */
#include "geo/local_network.h"

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace service::geo {
namespace {

// Octets in network order; the masks test ranges of the second octet: 172 with 16 to 31, and 100
// with 64 to 127.
bool local_ipv4(const unsigned char* a) {
  return a[0] == 10 ||                            // 10.0.0.0/8
         (a[0] == 172 && (a[1] & 0xf0) == 16) ||  // 172.16.0.0/12
         (a[0] == 192 && a[1] == 168) ||          // 192.168.0.0/16
         a[0] == 127 ||                           // loopback
         (a[0] == 169 && a[1] == 254) ||          // link-local
         (a[0] == 100 && (a[1] & 0xc0) == 64) ||  // 100.64.0.0/10, carrier-grade NAT: shared, not placeable
         (a[0] == 0);                             // "this network"
}

}  // namespace

bool is_local_network_address(const std::string& ip_address) {
  // Sixteen bytes hold the result of either family.
  unsigned char a[16];
  if (inet_pton(AF_INET, ip_address.c_str(), a) == 1) return local_ipv4(a);
  if (inet_pton(AF_INET6, ip_address.c_str(), a) != 1) return false;
  static constexpr unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  // The IPv4 address sits in the last four bytes.
  if (std::memcmp(a, kMappedPrefix, 12) == 0) return local_ipv4(a + 12);
  static constexpr unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  if (std::memcmp(a, kLoopback, 16) == 0) return true;
  if ((a[0] & 0xfe) == 0xfc) return true;                  // fc00::/7 unique local
  if (a[0] == 0xfe && (a[1] & 0xc0) == 0x80) return true;  // fe80::/10 link-local
  return false;
}

}  // namespace service::geo
