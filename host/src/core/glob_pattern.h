// Window-label patterns of the permission data ("main"): shell-style globs, compiled once when the context is built.
// "*" any run of characters, "?" one character, "[abc]" / "[a-z]" / "[!abc]" one character of (or not of) a set;
// "**" only as a whole path component.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qw/result.h"

namespace qw {

class GlobPattern {
 public:
  static Result<GlobPattern> compile(std::string_view pattern);

  bool matches(std::string_view text) const;
  const std::string& source() const { return source_; }

 private:
  struct Token {
    enum class Kind { Literal, AnyChar, AnySequence, AnyRecursive, Set, NotSet };
    Kind kind;
    char literal = 0;
    std::vector<std::pair<char, char>> ranges;
  };
  bool match_from(std::size_t token, std::string_view text) const;

  std::string source_;
  std::vector<Token> tokens_;
};

}  // namespace qw
