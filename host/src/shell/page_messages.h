// The one channel between the page and the host, platform-free. The host tells the page how the download it offered
// ended (a script that dispatches a "quellwatch-host" event with a JSON object); the page asks the host to open the
// folder of the file it just saved, and may show desktop notifications. Only a page on the application origin is
// heard or granted anything: the page never names a path, so a message cannot make the host open anything else.
#pragma once

#include <string>
#include <string_view>

#include "shell/origin_rules.h"

namespace qw::shell {

enum class PageRequest { None, OpenDownloadFolder };

// What a message of `kind` from the view, now at `page`, asks for; unknown kinds and other origins ask nothing.
constexpr PageRequest page_request(std::string_view kind, std::string_view page, std::string_view origin) {
  if (!is_on_origin(page, origin)) return PageRequest::None;
  return kind == "open-download-folder" ? PageRequest::OpenDownloadFolder : PageRequest::None;
}

enum class Permission { Notifications, Other };

// Notifications for the application's own page; every other permission (camera, location, ...) to nobody.
constexpr bool may_grant(Permission permission, std::string_view page, std::string_view origin) {
  return permission == Permission::Notifications && is_on_origin(page, origin);
}

// A JSON string with everything outside printable ASCII escaped: file names come from outside, and the text goes
// into a script.
inline std::string json_string(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f || c == '<' || c == '>') {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;  // UTF-8 passes through whole; JSON and scripts accept it
    }
  }
  return out + '"';
}

struct DownloadOutcome {
  enum class State { Saved, Cancelled, Failed };
  State state;
  std::string file_name;  // Saved
  std::string folder;     // Saved
  std::string reason;     // Failed
};

// The script the host runs in the page's main world when a download it offered has ended.
inline std::string download_event_script(const DownloadOutcome& outcome) {
  std::string detail = R"({"kind":"download","state":)";
  switch (outcome.state) {
    case DownloadOutcome::State::Saved:
      detail +=
          R"("saved","fileName":)" + json_string(outcome.file_name) + R"(,"folder":)" + json_string(outcome.folder);
      break;
    case DownloadOutcome::State::Cancelled:
      detail += R"("cancelled")";
      break;
    case DownloadOutcome::State::Failed:
      detail += R"("failed","reason":)" + json_string(outcome.reason);
      break;
  }
  return "window.dispatchEvent(new CustomEvent('quellwatch-host', {detail: " + detail + "}}));";
}

}  // namespace qw::shell
