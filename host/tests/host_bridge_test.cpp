// The host-page channel: what the page is told of a download (file names are outside input) and which requests
// the host reads from the page's messages.
#include "shell/host_bridge.h"

#include <gtest/gtest.h>

namespace qw::shell {
namespace {

// Each state writes only its own fields: saved gives file name and folder, failed gives the
// reason, cancelled gives neither.
TEST(HostBridge, DownloadOutcomesAreJsonWhateverTheFileIsCalled) {
  struct Case {
    DownloadOutcome outcome;
    const char* json;
  };
  using State = DownloadOutcome::State;
  const Case cases[] = {
      {{State::Saved, "quellwatch-events-2026-12-14.csv", "/home/u/Downloads", {}},
       R"({"kind":"download","state":"saved","fileName":"quellwatch-events-2026-12-14.csv","folder":"/home/u/Downloads"})"},
      {{State::Saved, "a\"b.csv", R"(C:\Users\me\Downloads)", {}},
       R"({"kind":"download","state":"saved","fileName":"a\"b.csv","folder":"C:\\Users\\me\\Downloads"})"},
      // A name can hold anything a file system allows: controls, line separators, script-looking text.
      {{State::Saved, "x\n\x01\x7f.csv", "/tmp/</script>", {}},
       R"({"kind":"download","state":"saved","fileName":"x\n\u0001\u007f.csv","folder":"/tmp/</script>"})"},
      {{State::Saved, "\xE2\x80\xA8\xE2\x80\xA9\xC3\xA9.csv", "/tmp", {}},
       "{\"kind\":\"download\",\"state\":\"saved\",\"fileName\":\"\\u2028\\u2029\xC3\xA9.csv\",\"folder\":\"/tmp\"}"},
      {{State::Cancelled, {}, {}, {}}, R"({"kind":"download","state":"cancelled"})"},
      {{State::Failed, {}, {}, "the disk is full"},
       R"({"kind":"download","state":"failed","reason":"the disk is full"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(download_outcome_json(c.outcome), c.json);
  // The JSON is placed unchanged as the event detail, so it must already be valid JSON.
  EXPECT_EQ(host_event_script(R"({"kind":"download","state":"cancelled"})"),
            "window.dispatchEvent(new CustomEvent('quellwatch-host', {detail: "
            R"({"kind":"download","state":"cancelled"}}));)");
}

// The message is parsed as strict JSON. Only a top-level object whose kind member is exactly that
// string counts.
TEST(HostBridge, OnlyAWellFormedOpenFolderRequestIsRead) {
  struct Case {
    const char* message;
    bool open_folder;
  };
  const Case cases[] = {
      {R"({"kind":"open-download-folder"})", true},
      {" { \"kind\" : \"open-download-folder\" , \"at\": 12.5e3, \"x\": null, \"y\": true } ", true},
      {R"({"kind":"open-download\u002dfolder"})", true},
      {R"({"kind":"open-download-folder","path":"C:\\Windows"})", true},  // a path is never read
      // Anything else is ignored.
      {R"({"kind":"open-folder"})", false},
      {R"({"kind":"OPEN-DOWNLOAD-FOLDER"})", false},
      {R"({"kind":["open-download-folder"]})", false},
      {R"({"kind":{"x":"open-download-folder"}})", false},
      {R"({"kind":"open-download-folder")", false},
      {R"({"kind":"open-download-folder"} trailing)", false},
      {R"({"kind":"open-download-folder\ud800"})", false},
      {R"({"kind":"open-download-folder\q"})", false},
      {R"(["open-download-folder"])", false},
      {R"("open-download-folder")", false},
      {"{}", false},
      {"", false},
  };
  // Every other result is treated as "no request".
  for (const Case& c : cases)
    EXPECT_EQ(page_request(c.message) == PageRequest::OpenDownloadFolder, c.open_folder) << c.message;
}

}  // namespace
}  // namespace qw::shell
