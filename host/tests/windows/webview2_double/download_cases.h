// Test-only: the downloads the stand-in WebView2 loader raises once the page has loaded, shared with qw-double-check.
// The first two must be cancelled on the spot; each of the next three waits for the console's save dialog, which the
// test cancels once and answers twice; the stand-in writes kDownloadBody where the download ends up, as the runtime
// would, and then reports it completed, except the fifth, which it reports interrupted (the disk is full). The sixth,
// not a CSV file, is cancelled on the spot; the seventh waits for its dialog, during which the view leaves the
// origin: the test cancels it, and the page (no longer the console's) is told nothing.
#pragma once

namespace qw::double_downloads {

inline constexpr char kPage[] = "http://quellwatch.localhost/index.html";
inline constexpr char kBlob[] = "blob:http://quellwatch.localhost/5d0f3f0e-8c3a-4b8e-9a41-2f7c1d6e0b55";
inline constexpr char kExportName[] = "quellwatch-events-2026-12-14.csv";
inline constexpr char kDownloadBody[] =
    "timestamp,host,kind\r\n2026-12-14T08:00:00Z,web-01,login\r\n2026-12-14T08:00:05Z,web-02,login\r\n";

struct Case {
  const char* url;
  const char* page;  // the view's address while the download starts
  const char* name = kExportName;
  bool page_leaves = false;  // the view leaves the origin while the dialog is open
};

inline constexpr Case kCases[] = {
    {"https://example.com/report.csv", kPage},            // not made by the page
    {kBlob, "https://example.com/"},                      // made while the view is off the origin
    {kBlob, kPage},                                       // offered: the test cancels the dialog
    {kBlob, kPage},                                       // offered: the test saves
    {kBlob, kPage},                                       // offered: the test saves, the write fails
    {kBlob, kPage, "quellwatch-events-2026-12-14.html"},  // not a CSV file
    {kBlob, kPage, kExportName, true},                    // offered: the test cancels; the page has left
};
inline constexpr int kFailingDownload = 5;
inline constexpr int kPageLeavesDownload = 7;

}  // namespace qw::double_downloads
