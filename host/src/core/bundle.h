// UiBundle: the constant table of the interface's files. The table itself is generated at build time by
// host/tools/bundle_gen.cpp from dist/; this header only gives its shape.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace qw {

// One file of the front-end folder, compressed on its own with Brotli (RFC 7932).
struct BundleEntry {
  std::string_view key;                       // absolute path under the application origin, e.g. "/index.html"
  std::span<const unsigned char> compressed;  // the Brotli stream
  std::size_t plain_size;                     // size of the decompressed file; a stream decoding to any other size
                                              // counts as damaged
};

// A content-security-policy hash source, in policy-source form: "'sha256-<base64>'" (53 characters).
struct CspHash {
  enum class Kind { Script, Style };
  Kind kind;
  std::string_view source;
};

// Hashes that apply to one page only.
struct PageCspHashes {
  std::string_view page_key;
  std::span<const CspHash> hashes;
};

struct UiBundle {
  std::span<const BundleEntry> entries;        // in storage order
  std::span<const CspHash> global_hashes;      // added to every page's policy
  std::span<const PageCspHashes> page_hashes;  // added to the named page's policy

  const BundleEntry* find(std::string_view key) const {
    for (const BundleEntry& entry : entries)
      if (entry.key == key) return &entry;
    return nullptr;
  }
};

// The table compiled into the executable (generated source in the build tree).
const UiBundle& embedded_ui_bundle();

}  // namespace qw
