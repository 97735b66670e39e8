/*
 * Compiles a shell-style glob into a flat list of tokens once, then matches labels against that
 * list by backtracking. compile reads the pattern left to right and turns each character or
 * bracket expression into one token. It rejects malformed wildcards and unclosed sets, reporting
 * the position where they start. match_from consumes one character of text per token. The
 * exception is the two wildcard kinds, which try every split of the remaining text.
 */
#include "core/glob_pattern.h"

namespace qw {

Result<GlobPattern> GlobPattern::compile(std::string_view pattern) {
  auto failed = [&](std::size_t at, std::string why) {
    return fail("window pattern \"" + std::string(pattern) + "\" does not compile at position " + std::to_string(at) +
                ": " + why);
  };
  GlobPattern out;
  out.source_ = std::string(pattern);
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '?') {
      out.tokens_.push_back({Token::Kind::AnyChar});
      ++i;
    } else if (c == '*') {
      std::size_t run = 0;
      while (i + run < pattern.size() && pattern[i + run] == '*') ++run;
      if (run > 2) return failed(i, "wildcards are either regular `*` or recursive `**`");
      if (run == 2) {
        const bool starts_component = i == 0 || pattern[i - 1] == '/';
        const bool ends_component = i + 2 == pattern.size() || pattern[i + 2] == '/';
        if (!starts_component || !ends_component)
          return failed(i, "recursive wildcards must form a single path component");
        out.tokens_.push_back({Token::Kind::AnyRecursive});
      } else {
        out.tokens_.push_back({Token::Kind::AnySequence});
      }
      i += run;
    } else if (c == '[') {
      std::size_t j = i + 1;
      Token token{Token::Kind::Set};
      if (j < pattern.size() && pattern[j] == '!') {
        token.kind = Token::Kind::NotSet;
        ++j;
      }
      const std::size_t first = j;
      bool closed = false;
      while (j < pattern.size()) {
        // A "]" right after the opening is a member, not the end.
        if (pattern[j] == ']' && j > first) {
          closed = true;
          break;
        }
        // A "-" between two characters forms a range unless the next character is "]". So "[a-z]"
        // gives the pair ('a','z'), while "[a-]" gives the single members 'a' and '-'.
        if (j + 2 < pattern.size() && pattern[j + 1] == '-' && pattern[j + 2] != ']') {
          token.ranges.emplace_back(pattern[j], pattern[j + 2]);
          j += 3;
        } else {
          token.ranges.emplace_back(pattern[j], pattern[j]);
          ++j;
        }
      }
      // Running out of pattern before a closing "]" fails, reporting the position of the "[". For
      // example, "[abc" fails at 0.
      if (!closed) return failed(i, "invalid range pattern");
      out.tokens_.push_back(std::move(token));
      i = j + 1;
    } else {
      out.tokens_.push_back({Token::Kind::Literal, c});
      ++i;
    }
  }
  return out;
}

bool GlobPattern::match_from(std::size_t t, std::string_view text) const {
  while (t < tokens_.size()) {
    const Token& token = tokens_[t];
    switch (token.kind) {
      case Token::Kind::AnySequence:
      case Token::Kind::AnyRecursive:
        // Both wildcard kinds match any run, "/" included, starting with the shortest. For "m*n"
        // against "main", skips 0 and 1 fail and skip 2 leaves "n", which matches.
        for (std::size_t skip = 0; skip <= text.size(); ++skip)
          if (match_from(t + 1, text.substr(skip))) return true;
        return false;
      case Token::Kind::AnyChar:
        if (text.empty()) return false;
        break;
      case Token::Kind::Literal:
        if (text.empty() || text.front() != token.literal) return false;
        break;
      case Token::Kind::Set:
      case Token::Kind::NotSet: {
        if (text.empty()) return false;
        bool member = false;
        for (auto [lo, hi] : token.ranges) member = member || (text.front() >= lo && text.front() <= hi);
        // A Set token needs the character to fall in some range. A NotSet token needs it to fall
        // in none.
        if (member != (token.kind == Token::Kind::Set)) return false;
        break;
      }
    }
    text.remove_prefix(1);
    ++t;
  }
  // All tokens used is a match only when no text is left over, so "ma" does not match "main".
  return text.empty();
}

bool GlobPattern::matches(std::string_view text) const { return match_from(0, text); }

}  // namespace qw
