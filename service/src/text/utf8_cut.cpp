#include "text/utf8_cut.h"

namespace service::text {
namespace {

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

// How many bytes the character that starts with lead takes; 1 for a byte that starts none.
std::size_t sequence_length(char lead) {
  const auto byte = static_cast<unsigned char>(lead);
  if ((byte & 0xe0) == 0xc0) return 2;
  if ((byte & 0xf0) == 0xe0) return 3;
  if ((byte & 0xf8) == 0xf0) return 4;
  return 1;
}

}  // namespace

std::string without_partial_character(const std::string& text) {
  // The last lead byte within reach of a character's length, and whether its sequence is complete.
  std::size_t start = text.size();
  for (std::size_t back = 0; back < 4 && start > 0; ++back) {
    --start;
    if (!continuation(text[start])) {
      const auto length = sequence_length(text[start]);
      return length > 1 && start + length > text.size() ? text.substr(0, start) : text;
    }
  }
  return text;
}

std::string cut_at_character(const std::string& text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && continuation(text[end])) --end;
  return text.substr(0, end) + "…";
}

}  // namespace service::text
