// Test-only: reads what the stand-in WebView2 loader recorded while the console ran (record.txt, response-N.*) and
// checks it against the console's own rules: one window "Quellwatch Desktop" with an 800 by 600 client area, per-
// monitor DPI awareness, the view pointed at the start page on the application origin, each requested address
// answered with exactly the bytes, status and headers the asset provider gives (and 500 where the request or the
// response could not be made), navigation kept on the origin and begun only once the profile granted the origin the
// network permissions, no second window, the browser's own keys, inspector, menus, status bar and pinch off and the
// console's own keys handled by the console, the permissions of permission_cases.h answered, one reload after a
// renderer exit, the view hidden while the window is minimised, moves passed on, each download of download_cases.h
// cancelled or saved as the test answered its dialog and its outcome posted to the page once (never to a page off
// the origin), a notification of another origin shown by nobody, the view closed at the end.
//   qw-double-check RECORD_DIR SAVED_PATH BARE_NAME (where the test saved the second offered download; the name it
//   typed, without a folder, for the third)
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/manifest.h"
#include "download_cases.h"
#include "permission_cases.h"

namespace {

int g_failures = 0;

void expect(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
  if (!ok) ++g_failures;
}

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

bool has_line(const std::vector<std::string>& record, const std::string& line) {
  for (const std::string& l : record)
    if (l == line) return true;
  return false;
}

// "request N URI handler H status S reason R": the URI of request N.
std::string field_after(const std::string& line, const std::string& word) {
  std::istringstream in(line);
  for (std::string w; in >> w;)
    if (w == word && in >> w) return w;
  return {};
}

// The line that starts with `prefix`, without it; nothing when there is none.
std::optional<std::string> line_after(const std::vector<std::string>& record, const std::string& prefix) {
  for (const std::string& l : record)
    if (l.rfind(prefix, 0) == 0) return l.substr(prefix.size());
  return std::nullopt;
}

std::size_t count_lines(const std::vector<std::string>& record, const std::string& prefix) {
  std::size_t n = 0;
  for (const std::string& l : record) n += l.rfind(prefix, 0) == 0;
  return n;
}

// What the page is told, as the console posts it.
std::string host_event(const std::string& detail) { return "post-web-message-json " + detail; }

// `sequence` appears in the record as consecutive lines.
bool has_lines(const std::vector<std::string>& record, const std::vector<std::string>& sequence) {
  for (std::size_t i = 0; i + sequence.size() <= record.size(); ++i) {
    bool all = true;
    for (std::size_t j = 0; j < sequence.size() && all; ++j) all = record[i + j] == sequence[j];
    if (all) return true;
  }
  return false;
}

// The index of the first line equal to `line`, or the record's size.
std::size_t index_of(const std::vector<std::string>& record, const std::string& line) {
  for (std::size_t i = 0; i < record.size(); ++i)
    if (record[i] == line) return i;
  return record.size();
}

std::string json_escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

bool file_exists(const std::string& path) { return std::ifstream(path, std::ios::binary).good(); }

void check_downloads(const std::vector<std::string>& record, const std::string& saved_path,
                     const std::string& bare_name) {
  using namespace qw::double_downloads;
  const auto starting = [](int n, bool deferred) {
    const Case& c = kCases[n - 1];
    return "download-starting " + std::to_string(n) + " " + c.url + " page " + c.page + " cancel " +
           (deferred ? "0" : "1") + " handled 0 deferred " + (deferred ? "1" : "0");
  };
  expect(has_line(record, "add DownloadStarting"), "the console handles the view's downloads");
  expect(has_line(record, starting(1, false)), "a download the page did not make is cancelled at once");
  expect(has_line(record, starting(2, false)), "a download made while the view is off the origin is cancelled");
  expect(
      has_line(record, starting(3, true)) && has_line(record, starting(4, true)) && has_line(record, starting(5, true)),
      "a download the page made on its origin waits for the save dialog");

  // Cancelled in the dialog: the download is cancelled too, so nothing reaches the default Downloads path.
  const auto cancelled = line_after(record, "download-complete 3 ");
  const std::string kCancelled = "cancel 1 handled 0 in-handler 0 result-path ";
  expect(cancelled && cancelled->rfind(kCancelled, 0) == 0,
         "cancelling the dialog cancels the download, after the event handler returned");
  if (cancelled && cancelled->size() > kCancelled.size())
    expect(!file_exists(cancelled->substr(kCancelled.size())),
           "nothing written at " + cancelled->substr(kCancelled.size()));

  const auto saved = line_after(record, "download-complete 4 ");
  expect(saved == "cancel 0 handled 1 in-handler 0 result-path " + saved_path,
         "saving sends the download to the chosen file without the runtime's own download UI");
  std::ifstream in(saved_path, std::ios::binary);
  const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  expect(body == kDownloadBody, saved_path + " holds the download (" + std::to_string(body.size()) + " bytes)");
  expect(has_line(record, "downloads done"), "every download ended");

  // The page hears of each offered download once, when it has ended, and of no other.
  const std::size_t slash = saved_path.find_last_of('\\');
  const std::string saved_event =
      host_event(R"({"kind":"download","state":"saved","fileName":")" + json_escaped(saved_path.substr(slash + 1)) +
                 R"(","folder":")" + json_escaped(saved_path.substr(0, slash)) + R"("})");
  const std::string cancelled_event = host_event(R"({"kind":"download","state":"cancelled"})");
  const std::string failed_event = host_event(R"({"kind":"download","state":"failed","reason":"the disk is full"})");
  expect(has_line(record, cancelled_event), "cancelled in the dialog: the page is told " + cancelled_event);
  expect(has_line(record, saved_event), "saved: the page is told " + saved_event);
  expect(has_line(record, failed_event), "the write failed: the page is told " + failed_event);
  expect(count_lines(record, "post-web-message-json ") == 3, "three outcomes told, one per offered download");
  expect(!line_after(record, "execute-script "), "the page is told by web message, never by a script");
  expect(has_line(record, starting(6, false)), "a download that is not a CSV file is cancelled at once");
  expect(has_line(record, starting(7, true)) &&
             line_after(record, "download-complete 7 ").value_or("").rfind("cancel 1 handled 0 ", 0) == 0,
         "a download whose page left the origin while its dialog was open: cancelled in the dialog");
  expect(count_lines(record, cancelled_event) == 1, "the page that left the origin is told nothing");
  // Told only once the runtime said the download had ended.
  std::size_t completed = 0, told = 0;
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (record[i].rfind("download 4 state 2", 0) == 0) completed = i;
    if (record[i] == saved_event) told = i;
  }
  expect(completed && told > completed, "the saved outcome follows the runtime's completion");
  // The dialog opened in the user's Downloads folder: where the runtime would have put the export by itself.
  const std::string default_path = cancelled ? cancelled->substr(kCancelled.size()) : std::string();
  const std::string in_downloads = default_path.substr(0, default_path.find_last_of('\\') + 1) + bare_name;
  expect(line_after(record, "download-complete 5 ") == "cancel 0 handled 1 in-handler 0 result-path " + in_downloads,
         "a bare name typed in the dialog saves to the Downloads folder: " + in_downloads);
}

void check_permissions(const std::vector<std::string>& record) {
  for (const auto& c : qw::double_permissions::kCases) {
    const std::string line =
        "permission " + std::string(c.uri) + " kind " + std::to_string(c.kind) + " state " + std::to_string(c.state);
    expect(has_line(record, line), line);
  }
}

// "Name: value" lines joined by CR LF, as pairs.
std::vector<std::pair<std::string, std::string>> parse_headers(const std::string& block) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t at = 0;
  while (at <= block.size() && !block.empty()) {
    std::size_t end = block.find("\r\n", at);
    if (end == std::string::npos) end = block.size();
    const std::string line = block.substr(at, end - at);
    const std::size_t colon = line.find(": ");
    out.emplace_back(line.substr(0, colon), colon == std::string::npos ? "" : line.substr(colon + 2));
    at = end + 2;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string dir = std::string(argv[1]) + "/";
  const std::vector<std::string> record = lines(read(dir + "record.txt"));
  const std::vector<std::string> requests = lines(read(dir + "requests.txt"));
  for (const std::string& l : record) std::printf("  | %s\n", l.c_str());

  expect(has_line(record, "runtime-version asked"), "the runtime's presence is checked first");
  expect(has_line(record, "create-controller window \"Quellwatch Desktop\" client 800x600 visible 1"),
         "the web view's window is titled \"Quellwatch Desktop\", 800 by 600, shown");
  expect(has_line(record, "settings script 1"), "scripts run");
  expect(has_line(record, "settings zoom-control 0"), "zoom keys off");
  expect(has_line(record, "settings browser-accelerator-keys 0"), "the browser's own keys off: no print, no find");
  expect(has_line(record, "add AcceleratorKeyPressed"), "the console hears the view's keys");
  for (const auto& [key, action] : std::vector<std::pair<std::string, std::string>>{
           {"F5", "reload"}, {"Ctrl+R", "reload"}, {"Alt+Left", "go-back"}, {"Alt+Right", "go-forward"}})
    expect(has_lines(record, {"key " + key, action, "key " + key + " handled 1"}),
           key + ": the console does " + action);
  for (const char* key : {"F5-held", "Ctrl+P", "Ctrl+F", "Left"})
    expect(has_lines(record, {std::string("key ") + key, std::string("key ") + key + " handled 0"}),
           std::string(key) + ": left alone");
  expect(has_line(record, "foreign notification handled 1") && count_lines(record, "notification shown") == 1,
         "a notification of another origin is handled and shown by nobody");
  // Granted before the page loads: the page's first request to the service must not meet a local-network check.
  const std::size_t navigated = index_of(record, "navigate http://quellwatch.localhost/index.html");
  for (int kind : {14, 15}) {
    const std::string set = "set-permission-state kind " + std::to_string(kind) + " origin http://quellwatch.localhost";
    expect(has_line(record, set + " state 1"), set + " allowed up front");
    expect(index_of(record, "set-permission-state kind " + std::to_string(kind) + " done") < navigated,
           "the start page loads after the profile took kind " + std::to_string(kind));
  }
  // Minimised: hidden, not sized to nothing; restored: shown again.
  const std::size_t hidden = index_of(record, "visible 0");
  expect(index_of(record, "visible 1") < hidden && hidden < record.size(), "minimised: the view is hidden");
  expect(std::find(record.begin() + static_cast<std::ptrdiff_t>(std::min(hidden, record.size())), record.end(),
                   "visible 1") != record.end(),
         "restored: the view is shown again");
  expect(!has_line(record, "bounds 0 0 0 0"), "the view is never sized to nothing");
  for (const char* off :
       {"settings devtools 0", "settings default-context-menus 0", "settings status-bar 0", "settings pinch-zoom 0"})
    expect(has_line(record, off), off);
  expect(has_line(record, "dpi-awareness 2"), "per-monitor DPI awareness declared before the window exists");
  expect(has_line(record, "add ProcessFailed"), "the console follows the web engine's processes");
  expect(count_lines(record, "reload") == 3, "one renderer exit: one reload (beside F5's and Ctrl+R's), and on");
  expect(has_line(record, "parent-position-changed"), "a move of the window is passed on to the view");
  check_permissions(record);
  expect(has_line(record, "resource-filter http://quellwatch.localhost/* context 0"),
         "every request on the application origin is intercepted");
  expect(has_line(record, "bounds 0 0 800 600"), "the view fills the 800 by 600 client area");
  expect(has_line(record, "navigate http://quellwatch.localhost/index.html"), "the view is pointed at the start page");
  expect(!has_line(record, "add DocumentTitleChanged"), "the page's title is never copied");
  expect(has_line(record, "navigation-starting http://quellwatch.localhost/index.html cancel 0"),
         "navigation on the origin goes ahead");
  expect(has_line(record, "navigation-starting https://example.com/ cancel 1"), "navigation elsewhere is cancelled");
  expect(has_line(record, "navigation-starting file:///C:/users/Public/dropped.html cancel 1"),
         "a dropped file does not replace the interface");
  expect(has_line(record, "navigation-starting http://quellwatch.localhost.example.com/ cancel 1"),
         "a look-alike host is not the origin");
  expect(has_line(record, "new-window-requested handled 1"), "pages open no second window");
  check_downloads(record, argv[2], argv[3]);
  expect(has_line(record, "close"), "the view is closed with its window");

  auto context = qw::build_context(qw::built_in_manifest_source());
  if (!context) {
    expect(false, "context: " + context.error().message);
    return 1;
  }
  int n = 0;
  for (std::string uri : requests) {
    ++n;
    std::string line;
    for (const std::string& l : record)
      if (l.rfind("request " + std::to_string(n) + " ", 0) == 0) line = l;
    if (uri.rfind('!', 0) == 0) {
      // Unreadable, or no response could be made for its answer: still answered, never left to the network.
      expect(field_after(line, "status") == "500", uri + ": answered 500 (" + line + ")");
      continue;
    }
    const std::string path = uri.substr(uri.find('/', std::string("http://").size()));
    auto answer = context->assets.answer(path);
    if (!answer) {
      expect(false, uri + ": the asset provider has no answer");
      continue;
    }
    expect(field_after(line, "status") == "200" && field_after(line, "reason") == "OK", uri + ": status 200 OK");
    const std::string body = read(dir + "response-" + std::to_string(n) + ".body");
    expect(body == answer->body, uri + ": " + std::to_string(body.size()) + " bytes, the asset provider gives " +
                                     std::to_string(answer->body.size()) + " (" + answer->found_key + ")");
    std::vector<std::pair<std::string, std::string>> expected{{"Content-Type", answer->content_type}};
    for (const qw::HttpHeader& h : answer->headers) expected.emplace_back(h.name, h.value);
    const std::string block = read(dir + "response-" + std::to_string(n) + ".headers");
    expect(parse_headers(block) == expected, uri + ": headers as the asset provider's (Content-Type " +
                                                 answer->content_type + " and " +
                                                 std::to_string(answer->headers.size()) + " more)");
  }
  expect(n >= 5, "at least five addresses were requested");
  std::printf("%s\n", g_failures ? "FAILED" : "PASSED");
  return g_failures ? 1 : 0;
}
