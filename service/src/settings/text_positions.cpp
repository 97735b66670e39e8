#include "settings/text_positions.h"

#include <array>
#include <map>
#include <vector>

namespace service::settings {
namespace {

// Walks JSON text up to `end`, noting for each member and list element the line it starts on. The text may be
// broken past some point (a syntax error): the walk stops at `end` and never needs what follows.
class KeyPathWalk {
 public:
  KeyPathWalk(std::string_view text, std::size_t end) : text_(text), end_(std::min(end, text.size())) { run(); }

  const std::map<std::string, int, std::less<>>& lines() const { return lines_; }
  // The innermost member or element being read where the walk stopped.
  std::string current() const {
    for (auto frame = frames_.rbegin(); frame != frames_.rend(); ++frame) {
      if (!frame->current.empty()) return frame->current;
    }
    return {};
  }

 private:
  struct Frame {
    bool object = true;
    std::string path;     // of the object or list itself ("" for the whole file)
    std::string current;  // of the member or element being read
    std::size_t index = 0;
    bool expect_key = true;        // object: the next string is a key
    bool element_started = false;  // list: the element at `index` has begun
  };

  void note(Frame& frame, std::string path) {
    lines_[path] = line_;
    frame.current = std::move(path);
  }

  // Where a value starts: in a list that is the start of an element.
  void value_starts() {
    if (frames_.empty() || frames_.back().object || frames_.back().element_started) return;
    auto& list = frames_.back();
    list.element_started = true;
    note(list, list.path + "[" + std::to_string(list.index) + "]");
  }

  std::string value_path() const { return frames_.empty() ? std::string() : frames_.back().current; }

  // Past the closing quote; what the string says (escapes kept as written: keys of this file have none).
  std::string read_string() {
    std::string content;
    for (++at_; at_ < end_ && text_[at_] != '"'; ++at_) {
      if (text_[at_] == '\\' && at_ + 1 < end_) content += text_[at_++];
      if (text_[at_] == '\n') ++line_;
      content += text_[at_];
    }
    ++at_;
    return content;
  }

  void run() {
    while (at_ < end_) {
      const char c = text_[at_];
      if (c == '\n') {
        ++line_;
        ++at_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++at_;
      } else if (c == '{' || c == '[') {
        value_starts();
        Frame frame;
        frame.object = c == '{';
        frame.path = value_path();
        frames_.push_back(std::move(frame));
        ++at_;
      } else if (c == '}' || c == ']') {
        if (!frames_.empty()) frames_.pop_back();
        ++at_;
      } else if (c == ',') {
        if (!frames_.empty()) {
          auto& frame = frames_.back();
          frame.expect_key = true;
          frame.element_started = false;
          ++frame.index;
        }
        ++at_;
      } else if (c == ':') {
        if (!frames_.empty()) frames_.back().expect_key = false;
        ++at_;
      } else if (c == '"') {
        if (!frames_.empty() && frames_.back().object && frames_.back().expect_key) {
          auto& object = frames_.back();
          const int line = line_;
          const auto key = read_string();
          const auto saved = line_;
          line_ = line;
          note(object, object.path.empty() ? key : object.path + "." + key);
          line_ = saved;
          object.expect_key = false;
        } else {
          value_starts();
          read_string();
        }
      } else {
        value_starts();
        while (at_ < end_ && std::string_view(",]}: \t\r\n\"{[").find(text_[at_]) == std::string_view::npos) ++at_;
      }
    }
  }

  std::string_view text_;
  std::size_t end_;
  std::size_t at_ = 0;
  int line_ = 1;
  std::vector<Frame> frames_;
  std::map<std::string, int, std::less<>> lines_;
};

// The names the parser gives what it expected; anything else after "expected" may be input and is left out.
constexpr std::array kTokenNames{"'['",
                                 "'{'",
                                 "']'",
                                 "'}'",
                                 "':'",
                                 "','",
                                 "end of input",
                                 "'[', '{', or a literal",
                                 "value",
                                 "string literal",
                                 "number literal",
                                 "true literal",
                                 "false literal",
                                 "null literal"};

}  // namespace

std::optional<int> line_of_key_path(std::string_view text, std::string_view key_path) {
  const KeyPathWalk walk(text, text.size());
  for (;;) {
    if (const auto found = walk.lines().find(key_path); found != walk.lines().end()) return found->second;
    const auto cut = key_path.find_last_of(".[");
    if (cut == std::string_view::npos || cut == 0) return std::nullopt;
    key_path = key_path.substr(0, cut);
  }
}

std::string describe_syntax_error(std::string_view text, std::size_t byte, std::string_view parser_message) {
  const auto at = std::min(byte == 0 ? 0 : byte - 1, text.size());
  const auto line_start = text.rfind('\n', at == 0 ? std::string_view::npos : at - 1);
  int line = 1;
  for (std::size_t i = 0; i < at; ++i) line += text[i] == '\n';
  const auto column = at - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
  std::string described = "line " + std::to_string(line) + ", column " + std::to_string(column);
  if (const auto near = KeyPathWalk(text, at).current(); !near.empty()) described += ", near " + near;

  // The parser's words come before any quoted input ("; last read: '...'"); what it expected comes last.
  const auto words = parser_message.find("syntax error");
  if (words == std::string_view::npos) return described;
  auto reason = parser_message.substr(words);
  std::string_view expected;
  if (const auto quoted = reason.find("; last read: '"); quoted != std::string_view::npos) {
    if (const auto tail = reason.rfind("; expected "); tail != std::string_view::npos && tail > quoted) {
      const auto name = reason.substr(tail + 11);
      for (std::string_view known : kTokenNames) {
        if (name == known) expected = reason.substr(tail);
      }
    }
    reason = reason.substr(0, quoted);
  }
  return described + ": " + std::string(reason) + std::string(expected);
}

}  // namespace service::settings
