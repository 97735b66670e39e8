// The small channel between the host and the page. Host to page, for a download the host offered once it has ended:
// a JSON object, which the Linux host hands over by running, in the page's main world,
// window.dispatchEvent(new CustomEvent('quellwatch-host', {detail: <JSON object>})), and the Windows host posts as a
// web message (window.chrome.webview's "message" event). Page to host: a JSON object as text, of which only "kind" is
// read; the page never names a path. Platform-free: each backend only carries the texts. File names and folders are
// outside input, so every string is escaped here and nowhere else.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qw::shell {

// `text` as a JSON string literal, quotes included. Control characters and the two line separators JavaScript
// source does not allow in older engines (U+2028, U+2029) are escaped; other UTF-8 is kept as it is.
inline std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// How a download the host offered ended.
struct DownloadOutcome {
  enum class State { Saved, Cancelled, Failed };
  State state;
  std::string file_name;  // Saved: the file's name
  std::string folder;     // Saved: the folder it is in
  std::string reason;     // Failed: why, in a few words
};

inline std::string download_outcome_json(const DownloadOutcome& outcome) {
  switch (outcome.state) {
    case DownloadOutcome::State::Saved:
      return R"({"kind":"download","state":"saved","fileName":)" + json_string(outcome.file_name) + R"(,"folder":)" +
             json_string(outcome.folder) + "}";
    case DownloadOutcome::State::Cancelled:
      return R"({"kind":"download","state":"cancelled"})";
    case DownloadOutcome::State::Failed:
      break;
  }
  return R"({"kind":"download","state":"failed","reason":)" + json_string(outcome.reason) + "}";
}

// The folder of the last download could not be opened (no file manager, or it refused); an opened folder is not
// reported, so a page that hears nothing has nothing to say.
inline constexpr std::string_view kFolderNotOpenedJson = R"({"kind":"open-folder","state":"failed"})";

// The script that hands `detail_json` (a JSON object) to the page.
inline std::string host_event_script(std::string_view detail_json) {
  return "window.dispatchEvent(new CustomEvent('quellwatch-host', {detail: " + std::string(detail_json) + "}));";
}

// What the page asks of the host.
enum class PageRequest { OpenDownloadFolder };

namespace detail {

// A reader of one flat JSON object: members whose values are strings, numbers, true, false or null. Anything else
// (nesting, trailing text, a broken escape) makes the whole message unreadable.
class FlatJsonReader {
 public:
  explicit FlatJsonReader(std::string_view text) : text_(text) {}

  // The value of the string member `name`; nothing when the text is not such an object or has no such member.
  std::optional<std::string> string_member(std::string_view name) {
    std::optional<std::string> found;
    skip_space();
    if (!take('{')) return std::nullopt;
    skip_space();
    if (take('}')) return finish() ? found : std::nullopt;
    for (;;) {
      skip_space();
      std::optional<std::string> key = string();
      skip_space();
      if (!key || !take(':')) return std::nullopt;
      skip_space();
      if (peek() == '"') {
        std::optional<std::string> value = string();
        if (!value) return std::nullopt;
        if (*key == name) found = std::move(value);
      } else if (!scalar()) {
        return std::nullopt;
      }
      skip_space();
      if (take(',')) continue;
      if (take('}')) return finish() ? found : std::nullopt;
      return std::nullopt;
    }
  }

 private:
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  bool take(char c) {
    if (peek() != c || at_ >= text_.size()) return false;
    ++at_;
    return true;
  }
  void skip_space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }
  bool finish() {
    skip_space();
    return at_ == text_.size();
  }
  bool scalar() {
    for (std::string_view word : {"true", "false", "null"}) {
      if (text_.substr(at_).starts_with(word)) {
        at_ += word.size();
        return true;
      }
    }
    const std::size_t start = at_;
    while (at_ < text_.size() && std::string_view("+-0123456789.eE").find(text_[at_]) != std::string_view::npos) ++at_;
    return at_ > start;
  }
  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  std::optional<std::string> string() {
    if (!take('"')) return std::nullopt;
    std::string out;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return std::nullopt;
      const char e = text_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          if (at_ + 4 > text_.size()) return std::nullopt;
          unsigned code = 0;
          for (int i = 0; i < 4; ++i) {
            const int h = hex(text_[at_++]);
            if (h < 0) return std::nullopt;
            code = code * 16 + static_cast<unsigned>(h);
          }
          // Surrogates never spell a kind: refused rather than paired.
          if (code >= 0xD800 && code <= 0xDFFF) return std::nullopt;
          if (code < 0x80) {
            out += static_cast<char>(code);
          } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
          } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
          }
          break;
        }
        default:
          return std::nullopt;
      }
    }
    return std::nullopt;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace detail

// The request in a message the page posted; nothing for an unknown kind or a message that is not a flat JSON object.
inline std::optional<PageRequest> page_request(std::string_view message) {
  const std::optional<std::string> kind = detail::FlatJsonReader(message).string_member("kind");
  if (kind == "open-download-folder") return PageRequest::OpenDownloadFolder;
  return std::nullopt;
}

}  // namespace qw::shell
