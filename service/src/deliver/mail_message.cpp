/*
 * Makes a mail message that text from logs cannot break. Header values pass header_text, which
 * leaves no control characters, and the subject also passes encoded_header_value, which falls back
 * to base64 encoded-words. The body passes valid_utf8 and then quoted_printable, which keeps lines
 * short and 7-bit. compose_mail joins these with mail_date into a message whose lines all end in
 * CRLF.
 */
#include "deliver/mail_message.h"

#include <ctime>

namespace service::deliver {
namespace {

constexpr const char* kHex = "0123456789ABCDEF";

// Each 3 input bytes give 4 characters from their 6-bit groups; 1 or 2 leftover bytes give 2 or 3
// characters, padded with '=' to 4.
std::string base64(std::string_view bytes) {
  static constexpr const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += {alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], alphabet[n & 63]};
  }
  if (i + 1 == bytes.size()) {
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    out += {alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += {alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], '='};
  }
  return out;
}

// Length of the UTF-8 sequence starting at text[i] if it is valid, else 0.
std::size_t sequence_length(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t length = 0;
  std::uint32_t minimum = 0;
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0)
    length = 2, minimum = 0x80;
  else if ((lead & 0xF0) == 0xE0)
    length = 3, minimum = 0x800;
  else if ((lead & 0xF8) == 0xF0)
    length = 4, minimum = 0x10000;
  else
    return 0;
  if (i + length > text.size()) return 0;
  // The lead byte keeps 7 minus length payload bits: for length 2 the mask is 0x7F >> 2 = 0x1F, 5
  // bits; for 3 it is 0x0F, for 4 it is 0x07.
  std::uint32_t code = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  // Rejects overlong forms (C0 80 decodes to 0, below the two-byte minimum 0x80), values beyond
  // Unicode and UTF-16 surrogates.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto length = sequence_length(text, i);
    // Only the one bad byte is replaced and scanning resumes at the next byte, so a broken
    // three-byte sequence can yield up to three replacement characters.
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

std::string header_text(std::string_view text) {
  std::string out;
  for (const char c : valid_utf8(text)) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up are kept, so UTF-8 letters survive. Example: "a\r\n  b " becomes "a b",
    // because a blank is added only after a non-blank and the tail is trimmed.
    const bool blank = byte < 0x20 || byte == 0x7F || c == ' ';
    if (blank) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string encoded_header_value(std::string_view text) {
  const std::string clean = header_text(text);
  bool plain = true;
  for (const char c : clean) plain = plain && static_cast<unsigned char>(c) < 0x80;
  // "=?" in plain text would read as the start of an encoded-word: encode that too.
  if (plain && clean.find("=?") == std::string::npos) return clean;
  // 36 bytes of UTF-8 give 48 of base64, 60 with the markers: with "Subject: " the line stays within 78.
  std::string out;
  for (std::size_t i = 0; i < clean.size();) {
    std::size_t end = i;
    // clean is valid UTF-8, so each length is at least 1 and a chunk never splits a character: a
    // 3-byte character starting at offset 35 ends the chunk at 35 bytes.
    while (end < clean.size()) {
      const auto length = sequence_length(clean, end);
      if (end + length - i > 36) break;
      end += length;
    }
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + base64(std::string_view(clean).substr(i, end - i)) + "?=";
    i = end;
  }
  return out;
}

std::string quoted_printable(std::string_view text) {
  std::string out;
  std::size_t line = 0;
  auto put = [&](const std::string& piece) {
    // 75 characters plus the soft-break '=' keep each line within 76; pieces are whole escapes, so
    // "=XX" is never split.
    if (line + piece.size() > 75) {
      out += "=\r\n";
      line = 0;
    }
    out += piece;
    line += piece.size();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // the LF ends the line
    if (text[i] == '\n' || text[i] == '\r') {
      // Trailing blanks before a line end would be lost in transit.
      if (!out.empty() && (out.back() == ' ' || out.back() == '\t')) {
        const char last = out.back();
        out.pop_back();
        out += last == ' ' ? "=20" : "=09";
      }
      out += "\r\n";
      line = 0;
    } else if ((byte >= 33 && byte <= 126 && byte != '=') || byte == ' ' || byte == '\t') {
      // A line starting with a dot is doubled by the mail transfer; encoding it avoids relying on that.
      if (byte == '.' && line == 0) {
        put("=2E");
      } else {
        put(std::string(1, text[i]));
      }
    } else {
      // Everything else, '=' and bytes from 0x80 included, becomes '=' and two uppercase hex
      // digits, so '=' becomes "=3D".
      put(std::string{'=', kHex[byte >> 4], kHex[byte & 15]});
    }
  }
  return out;
}

std::string mail_date(std::int64_t unix_ms) {
  // Division drops the milliseconds. gmtime_r gives UTC fields, with tm_year counted from 1900 and
  // tm_wday counting from Sunday as 0, matching the tables below.
  const std::time_t seconds = static_cast<std::time_t>(unix_ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[utc.tm_wday], utc.tm_mday,
                months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

std::string compose_mail(const MailParts& parts) {
  const auto at = parts.from.rfind('@');
  // The Message-ID domain is the sender's part after the last '@', or "localhost" when there is
  // none.
  const std::string domain = at == std::string::npos ? "localhost" : header_text(parts.from.substr(at + 1));
  std::string mail;
  mail += "Date: " + mail_date(parts.unix_ms) + "\r\n";
  mail += "From: " + header_text(parts.from) + "\r\n";
  mail += "To: " + header_text(parts.to) + "\r\n";
  mail += "Message-ID: <" + std::to_string(parts.unix_ms) + "." + header_text(parts.unique) + "@" + domain + ">\r\n";
  mail += "Subject: " + encoded_header_value(parts.subject) + "\r\n";
  mail += "MIME-Version: 1.0\r\n";
  mail += "Content-Type: text/plain; charset=UTF-8\r\n";
  mail += "Content-Transfer-Encoding: quoted-printable\r\n";
  mail += "Auto-Submitted: auto-generated\r\n";
  // The empty line ends the headers.
  mail += "\r\n";
  mail += quoted_printable(valid_utf8(parts.body));
  // Ending with CRLF lets the DATA terminator that follows start on its own line.
  if (mail.size() < 2 || mail.compare(mail.size() - 2, 2, "\r\n") != 0) mail += "\r\n";
  return mail;
}

}  // namespace service::deliver
