/*
 * Runs single blocking HTTP(S) and SMTP(S) transfers through libcurl's easy interface, with a
 * fresh handle per call. Both http_call and smtp_send first make sure curl's global setup has run
 * once, then set the shared options that tie curl's progress callback to the process-wide abort
 * flag. Error text passes through scrubbed so that the given secrets never reach the returned
 * message. Once abort_transfers has been called, running and later transfers are stopped by their
 * progress callback; nothing here resets the flag.
 */
#include "deliver/curl_transfer.h"

#include <curl/curl.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

namespace service::deliver {
namespace {

// Atomic so that one thread can set it while transfers on other threads poll it from their
// progress callbacks.
std::atomic<bool> aborting{false};

// A nonzero return makes curl stop the transfer with an aborted-by-callback error, so a set flag
// ends a transfer at its next progress tick.
int keep_going(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return aborting.load() ? 1 : 0; }

// NOSIGNAL keeps curl from using signals for timeouts, which matters off the main thread;
// NOPROGRESS must be off or the progress callback is never called.
void common_options(CURL* h) {
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, keep_going);
}

// curl_global_init must not run concurrently, so call_once lets the first transfer run it and
// makes any others wait.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A failed curl_easy_init leaves handle null, which each caller checks before use; the destructor
// frees the handle on every return path.
struct Easy {
  Easy() : handle(curl_easy_init()) {}
  ~Easy() {
    if (handle != nullptr) curl_easy_cleanup(handle);
  }
  CURL* handle;
};

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Returns the full chunk size even when it drops data, since returning less would make curl fail
// the transfer; a chunk that arrives while the body is under the cap is kept whole, so the body
// can end slightly past one million bytes.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
  auto& body = *static_cast<std::string*>(target);
  // A gateway answer longer than this is not one we need to read in full.
  if (body.size() < 1'000'000) body.append(data, size * count);
  return size * count;
}

struct Upload {
  const std::string* text;
  std::size_t offset = 0;
};

// Copies at most curl's buffer size from the current offset; once the offset reaches the message
// size it returns 0, which tells curl the upload is complete.
std::size_t feed(char* buffer, std::size_t size, std::size_t count, void* source) {
  auto& upload = *static_cast<Upload*>(source);
  const std::size_t n = std::min(size * count, upload.text->size() - upload.offset);
  std::memcpy(buffer, upload.text->data() + upload.offset, n);
  upload.offset += n;
  return n;
}

std::string error_text(CURLcode code, const char* buffer, const std::vector<std::string>& secrets) {
  // curl's error buffer holds the detailed message from the failed perform; the generic text for
  // the code is used only when the buffer stayed empty.
  std::string text = buffer[0] != '\0' ? buffer : curl_easy_strerror(code);
  return scrubbed(text, secrets);
}

}  // namespace

void abort_transfers() { aborting = true; }

std::string scrubbed(std::string text, const std::vector<std::string>& secrets) {
  for (const auto& secret : secrets) {
    // Empty secrets are skipped because an empty string would match at every position.
    if (secret.empty()) continue;
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
      text.replace(at, secret.size(), "[hidden]");
    }
  }
  return text;
}

// Any HTTP status, 4xx and 5xx included, counts as an answer; only a transport failure returns a
// scrubbed error.
qw::Result<HttpAnswer> http_call(const HttpCall& call) {
  global_init();
  Easy easy;
  if (easy.handle == nullptr) return qw::fail("cannot start a transfer");
  CURL* h = easy.handle;
  char error[CURL_ERROR_SIZE] = {};
  HttpAnswer answer;
  curl_slist* raw_headers = nullptr;
  for (const auto& header : call.headers) raw_headers = curl_slist_append(raw_headers, header.c_str());
  // The list must live until perform has finished, and the owner frees it on every return.
  std::unique_ptr<curl_slist, SlistDeleter> headers(raw_headers);

  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_URL, call.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  common_options(h);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(call.timeout_seconds));
  // Connecting gets at most 15 s and never more than the whole timeout: a 60 s call connects
  // within 15 s, a 10 s call within 10 s.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(std::min(call.timeout_seconds, 15)));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer.body);
  if (!call.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, call.ca_file.c_str());
  if (!call.basic_user.empty() || !call.basic_password.empty()) {
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(h, CURLOPT_USERNAME, call.basic_user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, call.basic_password.c_str());
  }
  if (call.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, call.method.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, call.body.c_str());
    // The explicit size sends the body whole even if it holds zero bytes.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(call.body.size()));
  }
  const auto code = curl_easy_perform(h);
  if (code != CURLE_OK) return qw::fail(error_text(code, error, call.secrets));
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
  curl_off_t retry_after = -1;
  // Retry-After is kept only when curl parsed a positive number of seconds; otherwise the field is
  // left untouched.
  if (curl_easy_getinfo(h, CURLINFO_RETRY_AFTER, &retry_after) == CURLE_OK && retry_after > 0) {
    answer.retry_after_seconds = static_cast<long>(retry_after);
  }
  return answer;
}

// Never fails as a Result: callers read accepted, tls_failed, and a reason that carries the server
// reply code when one was received.
SmtpResult smtp_send(const SmtpCall& call) {
  global_init();
  Easy easy;
  SmtpResult result;
  if (easy.handle == nullptr) {
    result.reason = "cannot start a transfer";
    return result;
  }
  CURL* h = easy.handle;
  char error[CURL_ERROR_SIZE] = {};
  curl_slist* raw_recipients = curl_slist_append(nullptr, ("<" + call.to + ">").c_str());
  std::unique_ptr<curl_slist, SlistDeleter> recipients(raw_recipients);
  Upload upload{&call.message};
  const std::string from = "<" + call.from + ">";

  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_URL, call.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // STARTTLS on smtp://, TLS from the start on smtps://: never a plain-text send.
  curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  common_options(h);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(call.timeout_seconds));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(std::min(call.timeout_seconds, 15)));
  if (!call.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, call.ca_file.c_str());
  // Credentials go only with a user name, so a password alone is not sent.
  if (!call.username.empty()) {
    curl_easy_setopt(h, CURLOPT_USERNAME, call.username.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, call.password.c_str());
  }
  curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(h, CURLOPT_MAIL_RCPT, recipients.get());
  curl_easy_setopt(h, CURLOPT_READFUNCTION, feed);
  curl_easy_setopt(h, CURLOPT_READDATA, &upload);
  // With UPLOAD and the known size, curl pulls the message through feed until it returns 0.
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h, CURLOPT_INFILESIZE, static_cast<long>(call.message.size()));

  const auto code = curl_easy_perform(h);
  // Read before checking the outcome so a rejected send can still report the server's last reply.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.reply_code);
  if (code == CURLE_OK) {
    result.accepted = true;
    return result;
  }
  // These codes mark a handshake or certificate problem, which the caller can tell apart from a
  // refused message.
  result.tls_failed = code == CURLE_USE_SSL_FAILED || code == CURLE_SSL_CONNECT_ERROR ||
                      code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE;
  result.reason = error_text(code, error, {call.password, call.username});
  if (result.reply_code != 0) result.reason += " (server reply " + std::to_string(result.reply_code) + ")";
  return result;
}

}  // namespace service::deliver
