#pragma once
// What sshd's lines at its default log level say about logins, for OpenSSH 9.2 and the split processes of 9.8 and
// later (sshd-session, sshd-auth), which write the same messages.
//
// Threat model: the client chooses the user name (any bytes but NUL, spaces included), the comment-free parts of its
// key and a certificate's key ID; sshd writes them into its lines unquoted. It cannot choose the address, the port or
// the words around them. So an address is read at the end of the line's fixed part: after the user name where the
// user is an account of the machine (whose names hold no blanks), before the line's end where the client named the
// user and nothing it chose follows. One case stays open: a certificate offered for a user that does not exist puts
// the client's text on both sides; the leftmost address is taken, so the key ID cannot move it, and the
// connection's "Invalid user" line, which has no such suffix, names the true address beside it.

#include <optional>
#include <string>
#include <string_view>

namespace service::sources::journal {

struct AuthRecord;

// The line's record, or nothing for lines that are not about a login.
std::optional<AuthRecord> parse_sshd_line(std::string_view message);

// An address as sshd writes it, as the service records it: IPv4 inside IPv6 (::ffff:1.2.3.4) as the IPv4 address, a
// zone id kept. Nothing when the text is not an address (sshd with UseDNS writes host names: never resolved here).
std::optional<std::string> sshd_address(std::string_view text);

}  // namespace service::sources::journal
