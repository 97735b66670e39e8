/*
 * Computes the content-security-policy hash source of a byte string with Nettle: sha256 hashes the
 * whole input in one update, base64 encodes the 32-byte digest without line breaks, and
 * csp_sha256_source wraps that text as 'sha256-…' in single quotes.
 */
#include "csp_hash.h"

#include <nettle/base64.h>
#include <nettle/sha2.h>

namespace qw {

std::array<std::uint8_t, 32> sha256(std::string_view data) {
  static_assert(SHA256_DIGEST_SIZE == 32);
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, data.size(), reinterpret_cast<const std::uint8_t*>(data.data()));
  std::array<std::uint8_t, 32> digest{};
  sha256_digest(&context, digest.size(), digest.data());
  return digest;
}

std::string base64(std::string_view data) {
  // The raw length is the padded one, 44 characters for a 32-byte digest, so with the prefix and
  // quotes the source is 53 characters.
  std::string out(BASE64_ENCODE_RAW_LENGTH(data.size()), '\0');
  base64_encode_raw(out.data(), data.size(), reinterpret_cast<const std::uint8_t*>(data.data()));
  return out;
}

std::string csp_sha256_source(std::string_view data) {
  const auto digest = sha256(data);
  return "'sha256-" + base64(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size())) + "'";
}

}  // namespace qw
