#include "core/brotli.h"

#include <brotli/decode.h>

#include <cstdint>

namespace qw {

std::optional<std::string> brotli_decompress(std::span<const unsigned char> compressed, std::size_t plain_size) {
  if (compressed.empty()) return std::nullopt;  // not even an empty Brotli stream (which takes one byte)
  std::string plain(plain_size, '\0');
  // One byte of headroom: a stream that decodes to more than plain_size bytes fails instead of being truncated.
  plain.reserve(plain_size + 1);
  std::size_t decoded = plain_size;
  unsigned char scratch = 0;
  auto* out = plain_size ? reinterpret_cast<std::uint8_t*>(plain.data()) : &scratch;
  if (BrotliDecoderDecompress(compressed.size(), compressed.data(), &decoded, out) != BROTLI_DECODER_RESULT_SUCCESS)
    return std::nullopt;
  if (decoded != plain_size) return std::nullopt;
  return plain;
}

}  // namespace qw
