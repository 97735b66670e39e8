#pragma once
// Cutting text that is meant to be UTF-8 without leaving half a character at the end: a reader that decodes
// strictly would otherwise lose or replace the whole tail.

#include <cstddef>
#include <string>

namespace service::text {

// text when it fits in limit bytes; otherwise its first bytes up to limit, ending before any character the limit
// would split, followed by "…".
std::string cut_at_character(const std::string& text, std::size_t limit);

// text without a last multi-byte character that is incomplete (the kernel cuts process names at 15 bytes,
// whatever they hold).
std::string without_partial_character(const std::string& text);

}  // namespace service::text
