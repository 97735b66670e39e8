#pragma once
// Pointing into the settings file without quoting it. The file holds delivery credentials, so an error names where
// the problem is (line, column, key path) and never shows the text around it: the JSON library's own syntax error
// quotes the bytes it last read, which may be the SMTP password next door.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace service::settings {

// The line (from 1) of the member or list element a key path names ("delivery.email.password",
// "journal.directories[0]"); where that path is not in the text, the line of its nearest enclosing path that is.
// Nothing when none is. A key given twice counts where it was given last, as the parser keeps the last one.
std::optional<int> line_of_key_path(std::string_view text, std::string_view key_path);

// A syntax error at `byte` (the parser's count of bytes read, from 1) described from its position and the parser's
// message with the input it quotes left out: "line 5, column 3, near delivery.email.password: syntax error while
// parsing object - unexpected string literal; expected '}'".
std::string describe_syntax_error(std::string_view text, std::size_t byte, std::string_view parser_message);

}  // namespace service::settings
