#pragma once
// One libcurl transfer at a time, HTTP(S) or SMTP. Error texts never carry the address (a Telegram token is
// part of it) or any secret handed in: libcurl's own texts are scrubbed of them.

#include <qw/result.h>

#include <optional>
#include <string>
#include <vector>

namespace service::deliver {

struct HttpCall {
  std::string method = "POST";
  std::string url;
  std::vector<std::string> headers;
  std::string body;
  std::string basic_user;  // with basic_password: HTTP basic authentication
  std::string basic_password;
  std::string ca_file;
  int timeout_seconds = 30;
  std::vector<std::string> secrets;  // never to appear in an error text
};

struct HttpAnswer {
  long status = 0;
  std::string body;
  std::optional<long> retry_after_seconds;  // the Retry-After header, when it is a number
};

// The answer whatever its status, or why no answer came.
qw::Result<HttpAnswer> http_call(const HttpCall& call);

struct SmtpCall {
  std::string url;  // smtp://host:port (STARTTLS required) or smtps://
  std::string username;
  std::string password;
  std::string ca_file;
  std::string from;
  std::string to;
  std::string message;
  int timeout_seconds = 30;
};

struct SmtpResult {
  bool accepted = false;
  long reply_code = 0;  // the server's last reply, 0 when none came
  std::string reason;   // when not accepted
  bool tls_failed = false;
};

SmtpResult smtp_send(const SmtpCall& call);

// Makes transfers under way and any later ones stop at once (the service is stopping).
void abort_transfers();

// text with each secret replaced by "[hidden]".
std::string scrubbed(std::string text, const std::vector<std::string>& secrets);

}  // namespace service::deliver
