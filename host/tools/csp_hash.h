// The content-security-policy hash source of a file: SHA-256 (FIPS 180-4) and base64 (RFC 4648), from Nettle.
// Only the build-time bundle generator and the tests need it; the console itself never hashes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qw {

std::array<std::uint8_t, 32> sha256(std::string_view data);
std::string base64(std::string_view data);

// "'sha256-<base64 of the digest>'", 53 characters.
std::string csp_sha256_source(std::string_view data);

}  // namespace qw
