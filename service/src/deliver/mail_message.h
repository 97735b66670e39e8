#pragma once
// An alert as an Internet mail message. Text that comes from logs (host and user names, paths) can hold
// anything; none of it can add or break a header: header text loses CR, LF and other control characters and
// non-ASCII goes into encoded-words, while the body, where such text belongs, is quoted-printable UTF-8.

#include <cstdint>
#include <string>
#include <string_view>

namespace service::deliver {

struct MailParts {
  std::string from;  // checked addresses
  std::string to;
  std::string subject;
  std::string body;
  std::int64_t unix_ms = 0;
  std::string unique;  // makes the Message-ID unique
};

// The whole message with CRLF line ends, ready for the DATA phase.
std::string compose_mail(const MailParts& parts);

// Valid UTF-8 with each invalid byte replaced by U+FFFD.
std::string valid_utf8(std::string_view text);
// One header line's worth: control characters become blanks, runs of blanks one blank.
std::string header_text(std::string_view text);
// RFC 2047 encoded-words when the text is not plain ASCII, else the text itself.
std::string encoded_header_value(std::string_view text);
std::string quoted_printable(std::string_view text);
// "Mon, 14 Dec 2026 23:59:36 +0000"
std::string mail_date(std::int64_t unix_ms);

}  // namespace service::deliver
