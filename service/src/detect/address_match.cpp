/*
 * Parses allow-list entries into an address family, sixteen raw bytes and a prefix length, and
 * tests addresses against them bit by bit. parse_address_pattern reads the text before any slash
 * through the shared parse_address helper and narrows the prefix to the number after the slash.
 * address_matches parses the candidate the same way and compares only the first prefix_bits bits.
 */
#include "detect/address_match.h"

#include <arpa/inet.h>

#include <charconv>

namespace service::detect {
namespace {

std::optional<AddressPattern> parse_address(const std::string& text) {
  AddressPattern pattern;
  // An IPv4 address fills only the first four bytes; the rest stay zero from the pattern's
  // initialiser.
  if (inet_pton(AF_INET, text.c_str(), pattern.bytes.data()) == 1) {
    pattern.family = AF_INET;
    pattern.prefix_bits = 32;
  } else if (inet_pton(AF_INET6, text.c_str(), pattern.bytes.data()) == 1) {
    pattern.family = AF_INET6;
    pattern.prefix_bits = 128;
  } else {
    return std::nullopt;
  }
  return pattern;
}

}  // namespace

std::optional<AddressPattern> parse_address_pattern(const std::string& text) {
  const auto slash = text.find('/');
  auto pattern = parse_address(text.substr(0, slash));
  // With no slash, the full width of the family (32 or 128) stays as the prefix.
  if (!pattern || slash == std::string::npos) return pattern;
  const auto bits_text = text.substr(slash + 1);
  int bits = -1;
  const auto [end, error] = std::from_chars(bits_text.data(), bits_text.data() + bits_text.size(), bits);
  if (bits_text.empty() || error != std::errc{} || end != bits_text.data() + bits_text.size() || bits < 0 ||
      bits > pattern->prefix_bits) {
    return std::nullopt;
  }
  pattern->prefix_bits = bits;
  return pattern;
}

bool address_matches(const AddressPattern& pattern, const std::string& address) {
  const auto parsed = parse_address(address);
  // An IPv4 address never matches an IPv6 pattern, nor the reverse.
  if (!parsed || parsed->family != pattern.family) return false;
  for (int bit = 0; bit < pattern.prefix_bits; ++bit) {
    // Bits run from the top of each byte, so bit 9 is mask 0x40 of byte 1. A prefix of 0 checks
    // nothing and matches every address of the family.
    const int mask = 0x80 >> (bit % 8);
    if ((parsed->bytes[bit / 8] & mask) != (pattern.bytes[bit / 8] & mask)) return false;
  }
  return true;
}

}  // namespace service::detect
