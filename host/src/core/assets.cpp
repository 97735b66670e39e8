#include "core/assets.h"

#include <array>

#include "core/brotli.h"
#include "core/sniff.h"

namespace qw {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

bool in(unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; }

// Appends `bytes` to `out`, each maximal invalid subpart of a UTF-8 sequence replaced by U+FFFD (Unicode 15,
// section 3.9, "U+FFFD Substitution of Maximal Subparts"; the behaviour of String::from_utf8_lossy in Rust and of
// the WHATWG decoder).
void append_utf8_lossy(std::string& out, std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 < 0x80) {
      out += static_cast<char>(b0);
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (in(b0, 0xC2, 0xDF)) {
      length = 2;
    } else if (b0 == 0xE0) {
      length = 3, lo = 0xA0;
    } else if (in(b0, 0xE1, 0xEC) || in(b0, 0xEE, 0xEF)) {
      length = 3;
    } else if (b0 == 0xED) {
      length = 3, hi = 0x9F;
    } else if (b0 == 0xF0) {
      length = 4, lo = 0x90;
    } else if (in(b0, 0xF1, 0xF3)) {
      length = 4;
    } else if (b0 == 0xF4) {
      length = 4, hi = 0x8F;
    } else {  // 0x80..0xC1, 0xF5..0xFF: never a valid first byte
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool valid = true;
    for (std::size_t k = 1; k < length; ++k, ++j) {
      if (j >= n) {
        valid = false;
        break;
      }
      const auto b = static_cast<unsigned char>(bytes[j]);
      if (!(k == 1 ? in(b, lo, hi) : in(b, 0x80, 0xBF))) {
        valid = false;
        break;
      }
    }
    if (valid) {
      out.append(bytes.substr(i, length));
    } else {
      out += kReplacement;  // the bytes i..j-1 form one maximal subpart; byte j starts afresh
    }
    i = j;
  }
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::string percent_decode_lossy(std::string_view path) {
  std::string bytes;
  bytes.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size() && hex_value(path[i + 1]) >= 0 && hex_value(path[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(path[i + 1]) * 16 + hex_value(path[i + 2]));
      i += 2;
    } else {
      bytes += path[i];
    }
  }
  std::string out;
  out.reserve(bytes.size());
  append_utf8_lossy(out, bytes);
  return out;
}

std::string_view content_type_from_extension(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return "text/html";
  const std::string_view ext = path.substr(dot + 1);
  struct Row {
    std::string_view ext, type;
  };
  static constexpr std::array<Row, 16> kTable{{
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"bin", "application/octet-stream"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  }};
  for (const Row& row : kTable)
    if (row.ext == ext) return row.type;
  return "text/html";  // anything else
}

std::string content_type_for(std::string_view path, std::string_view bytes) {
  if (!ends_with(path, ".svg")) {
    if (std::optional<std::string_view> sniffed = sniff_media_type(bytes); sniffed && *sniffed != "text/plain")
      return std::string(*sniffed);
  }
  return std::string(content_type_from_extension(path));
}

AssetProvider::AssetProvider(const UiBundle& bundle, std::optional<ContentSecurityPolicy> policy)
    : bundle_(&bundle), policy_(std::move(policy)) {}

std::optional<std::string> AssetProvider::get(std::string_view key) const {
  const BundleEntry* entry = bundle_->find(key);
  if (entry == nullptr) return std::nullopt;
  return brotli_decompress(entry->compressed, entry->plain_size);
}

Result<AssetAnswer> AssetProvider::answer(std::string_view request_path) const {
  // 1. One trailing "/" removed.
  if (ends_with(request_path, "/")) request_path.remove_suffix(1);
  // 2. Percent-decoded, invalid UTF-8 replaced.
  std::string path = percent_decode_lossy(request_path);
  // 3. Empty: the page; otherwise one leading "/" removed.
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  // 4. The key and its fallbacks; a damaged entry counts as missing.
  const std::string key = "/" + path;
  AssetAnswer answer;
  std::optional<std::string> body;
  for (std::string candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    body = get(candidate);
    if (body) {
      answer.found_key = std::move(candidate);
      break;
    }
  }
  // 5. Only a bundle without a page gets here.
  if (!body) return fail("asset not found: " + key + " (and the bundle holds no /index.html)");
  // 6. Content type from the requested path and the found bytes.
  answer.content_type = content_type_for(path, *body);
  answer.body = std::move(*body);
  // 7. Pages carry the policy with the bundle's hashes; every answer forbids sniffing in the engine.
  if (policy_ && ends_with(answer.found_key, ".html"))
    answer.headers.push_back({"Content-Security-Policy", csp_header_for_page(*policy_, *bundle_, answer.found_key)});
  answer.headers.push_back({"X-Content-Type-Options", "nosniff"});
  return answer;
}

}  // namespace qw
