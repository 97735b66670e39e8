// AssetProvider: answers the web view's requests on the application origin from the UiBundle, in seven steps.
// Pure C++: it knows nothing of the shell that calls it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/bundle.h"
#include "core/csp.h"
#include "qw/result.h"

namespace qw {

struct HttpHeader {
  std::string name;
  std::string value;
  bool operator==(const HttpHeader&) const = default;
};

struct AssetAnswer {
  std::string body;                 // the decompressed file, unchanged
  std::string content_type;         // from the requested path and the found bytes (step 6)
  std::string found_key;            // the key that answered, after fallbacks
  std::vector<HttpHeader> headers;  // Content-Security-Policy (pages, with a policy) and X-Content-Type-Options
};

class AssetProvider {
 public:
  AssetProvider(const UiBundle& bundle, std::optional<ContentSecurityPolicy> policy);

  // The decompressed bytes of one entry; nothing when there is no such key or the entry does not decompress.
  // Decompresses on every call: nothing is cached.
  std::optional<std::string> get(std::string_view key) const;

  // Steps 1 to 7. Fails only when even "/index.html" is missing.
  Result<AssetAnswer> answer(std::string_view request_path) const;

  const UiBundle& bundle() const { return *bundle_; }
  const std::optional<ContentSecurityPolicy>& policy() const { return policy_; }

 private:
  const UiBundle* bundle_;
  std::optional<ContentSecurityPolicy> policy_;
};

// Step 2: %XX escapes (two hex digits) become bytes, anything else is kept; byte sequences that are not valid UTF-8
// become U+FFFD, one per maximal invalid subpart.
std::string percent_decode_lossy(std::string_view path);

// Step 6: the content type of an answer to `path` (the requested path after steps 1 to 3) carrying `bytes`.
std::string content_type_for(std::string_view path, std::string_view bytes);

// Step 6's extension table: the text after the last "." of `path`, compared case-sensitively.
std::string_view content_type_from_extension(std::string_view path);

}  // namespace qw
