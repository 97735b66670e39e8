// Brotli (RFC 7932) decoding of one bundle entry.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace qw {

// The decompressed bytes, or nothing when the stream is damaged: it does not decode, leaves input unread, or does
// not decode to exactly `plain_size` bytes.
std::optional<std::string> brotli_decompress(std::span<const unsigned char> compressed, std::size_t plain_size);

}  // namespace qw
