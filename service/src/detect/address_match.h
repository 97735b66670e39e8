#pragma once
// An allow-list entry for addresses: one IPv4 or IPv6 address, or a network in CIDR form.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace service::detect {

struct AddressPattern {
  int family = 0;  // AF_INET or AF_INET6
  std::array<std::uint8_t, 16> bytes{};
  int prefix_bits = 0;
};

std::optional<AddressPattern> parse_address_pattern(const std::string& text);
// False for text that is not an address.
bool address_matches(const AddressPattern& pattern, const std::string& address);

}  // namespace service::detect
