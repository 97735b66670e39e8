// The table compiled into the executable from dist/ and the default window icon from icons/32x32.png.
#include <gtest/gtest.h>
#include <png.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "core/assets.h"
#include "core/bundle.h"
#include "core/context.h"
#include "core/window_icon.h"
#include "csp_hash.h"

namespace qw {
namespace {

// The size check comes first so that the subtraction below cannot wrap round when the suffix is
// longer than the string.
bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Entry order is fixed: script, page, style sheet, then an image at the root. Later tests reach
// entries by index 0, 2 and 3 and rely on this order.
TEST(EmbeddedBundle, FourEntriesInStorageOrder) {
  const UiBundle& bundle = embedded_ui_bundle();
  ASSERT_EQ(bundle.entries.size(), 4u);
  EXPECT_TRUE(bundle.entries[0].key.starts_with("/assets/index-") && ends_with(bundle.entries[0].key, ".js"));
  EXPECT_EQ(bundle.entries[1].key, "/index.html");
  EXPECT_TRUE(bundle.entries[2].key.starts_with("/assets/index-") && ends_with(bundle.entries[2].key, ".css"));
  EXPECT_TRUE(ends_with(bundle.entries[3].key, ".svg"));
  // Searching from position 1 skips the leading slash, so npos means the key has no folder part.
  EXPECT_EQ(bundle.entries[3].key.find('/', 1), std::string_view::npos);  // a root-level key
}

// Every stored entry must decompress to exactly its declared plain size, and the stored bytes must
// be smaller than the plain ones.
TEST(EmbeddedBundle, EveryEntryDecodesToItsPlainSize) {
  AssetProvider provider(embedded_ui_bundle(), std::nullopt);
  for (const BundleEntry& entry : embedded_ui_bundle().entries) {
    auto plain = provider.get(entry.key);
    ASSERT_TRUE(plain.has_value()) << entry.key;
    EXPECT_EQ(plain->size(), entry.plain_size) << entry.key;
    EXPECT_LT(entry.compressed.size(), entry.plain_size) << entry.key;
  }
}

// Exactly one hash applies to every page: the hash of the decoded script entry, recomputed here
// and compared in full. No page has hashes of its own.
TEST(EmbeddedBundle, HashTables) {
  const UiBundle& bundle = embedded_ui_bundle();
  ASSERT_EQ(bundle.global_hashes.size(), 1u);
  EXPECT_EQ(bundle.global_hashes[0].kind, CspHash::Kind::Script);
  // The length of the stored source text is fixed, so any change in its format or quoting shows up
  // here.
  EXPECT_EQ(bundle.global_hashes[0].source.size(), 53u);
  AssetProvider provider(bundle, std::nullopt);
  EXPECT_EQ(bundle.global_hashes[0].source, csp_sha256_source(provider.get(bundle.entries[0].key).value()));
  EXPECT_TRUE(bundle.page_hashes.empty());
}

// The page must quote the key of each of the other three entries. Entry 1 is the page itself and
// is skipped.
TEST(EmbeddedBundle, ThePageNamesTheOtherEntries) {
  const UiBundle& bundle = embedded_ui_bundle();
  AssetProvider provider(bundle, std::nullopt);
  const std::string page = provider.get("/index.html").value();
  EXPECT_NE(page.find("lang=\"en\""), std::string::npos);
  EXPECT_NE(page.find("<div id=\"root\"></div>"), std::string::npos);
  for (std::size_t i : {0u, 2u, 3u})
    EXPECT_NE(page.find("\"" + std::string(bundle.entries[i].key) + "\""), std::string::npos) << bundle.entries[i].key;
}

// Answers come from a context built from the built-in manifest. That is the same path the
// executable takes, not the bare bundle.
TEST(EmbeddedBundle, AnsweredWithTheRightTypesAndThePolicy) {
  auto context = build_context(built_in_manifest_source());
  ASSERT_TRUE(context.ok()) << context.error().message;
  const UiBundle& bundle = embedded_ui_bundle();
  const AssetProvider& assets = context->assets;
  struct {
    std::string path, type;
  } cases[] = {{"/", "text/html"},
               {"/index.html", "text/html"},
               {"/dashboard", "text/html"},
               {std::string(bundle.entries[0].key), "text/javascript"},
               {std::string(bundle.entries[2].key), "text/css"},
               {std::string(bundle.entries[3].key), "image/svg+xml"}};
  for (const auto& c : cases) {
    auto answer = assets.answer(c.path);
    ASSERT_TRUE(answer.ok()) << c.path;
    EXPECT_EQ(answer->content_type, c.type) << c.path;
  }
  auto page = assets.answer("/");
  ASSERT_TRUE(page.ok());
  // The page answer carries exactly two headers, and the policy comes first.
  ASSERT_EQ(page->headers.size(), 2u);
  EXPECT_EQ(page->headers[0].name, "Content-Security-Policy");
  // The global script hash follows 'self' in script-src. The manifest's own policy has only 'self'
  // there, so this checks that the hash was added.
  EXPECT_NE(page->headers[0].value.find("script-src 'self' " + std::string(bundle.global_hashes[0].source) + ";"),
            std::string::npos);
  EXPECT_NE(page->headers[0].value.find("connect-src http://127.0.0.1:5213;"), std::string::npos);
}

TEST(EmbeddedWindowIcon, IsThe32PixelPngAsRgba) {
  const WindowIcon icon = embedded_default_window_icon();
  EXPECT_EQ(icon.width, 32);
  EXPECT_EQ(icon.height, 32);
  // 32 × 32 pixels × 4 bytes per pixel gives 4096 bytes.
  ASSERT_EQ(icon.rgba.size(), 4096u);

  // libpng's simplified API needs a zeroed struct with its version set before either read call.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, QW_ICONS_DIR "/32x32.png"));
  image.format = PNG_FORMAT_RGBA;
  // PNG_IMAGE_SIZE uses the format set just above, so the buffer holds RGBA rows with no padding,
  // matching a row stride of 0.
  std::vector<unsigned char> rgba(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));
  EXPECT_TRUE(std::equal(rgba.begin(), rgba.end(), icon.rgba.begin(), icon.rgba.end()));
  // Deep blue in the corner, opaque; the padlock's body white beside the keyhole.
  EXPECT_LT(icon.rgba[0], 60);
  EXPECT_GT(icon.rgba[2], 80);
  EXPECT_EQ(icon.rgba[3], 255);
  // Byte offset of the pixel at row 19, column 13: (19 × 32 + 13) × 4 = 2484.
  const std::size_t centre = (19 * 32 + 13) * 4;
  EXPECT_GT(icon.rgba[centre + 0], 200);
  EXPECT_GT(icon.rgba[centre + 1], 200);
}

// icon.ico is what packaging turns into the program's icon group: six PNG images with 8-bit RGBA colour, 32, 16,
// 24, 48, 64 and 256 pixels in that order, and its 32-pixel picture is the default window icon, byte for byte.
TEST(EmbeddedWindowIcon, IsTheFirstImageOfTheIconFile) {
  std::ifstream in(QW_ICONS_DIR "/icon.ico", std::ios::binary);
  ASSERT_TRUE(in);
  const std::string ico((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // ICO fields are little-endian, so the low byte comes first. at() throws rather than reading
  // past the end of the file.
  auto u16 = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(ico.at(at))) |
           static_cast<unsigned>(static_cast<unsigned char>(ico.at(at + 1))) << 8;
  };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  ASSERT_GE(ico.size(), 6u);
  // An ICO header is 6 bytes: a zero reserved field, the type (1 for an icon) and the image count.
  EXPECT_EQ(u16(0), 0u);
  EXPECT_EQ(u16(2), 1u);  // an icon, not a cursor
  // ASSERT rather than EXPECT, because the loop below reads six directory entries.
  ASSERT_EQ(u16(4), 6u);

  const unsigned sizes[] = {32, 16, 24, 48, 64, 256};
  for (std::size_t i = 0; i < 6; ++i) {
    // Each directory entry is 16 bytes and follows the 6-byte header. Its data size sits at +8 and
    // its data offset at +12.
    const std::size_t dir = 6 + 16 * i;
    const unsigned bytes = u32(dir + 8), offset = u32(dir + 12);
    // The widened sum cannot wrap, and the check keeps the read below inside the file.
    ASSERT_LE(std::size_t{offset} + bytes, ico.size()) << "image " << i + 1;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, ico.data() + offset, bytes)) << "image " << i + 1;
    EXPECT_EQ(image.width, sizes[i]) << "image " << i + 1;
    EXPECT_EQ(image.height, sizes[i]) << "image " << i + 1;
    // The format reported before the output format is chosen shows that the stored PNG already is
    // 8-bit RGBA.
    EXPECT_EQ(image.format, static_cast<png_uint_32>(PNG_FORMAT_RGBA)) << "image " << i + 1;
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> rgba(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) << "image " << i + 1;
    // Only the first, 32-pixel image is compared with the window icon byte for byte.
    if (i == 0) {
      const WindowIcon icon = embedded_default_window_icon();
      EXPECT_TRUE(std::equal(rgba.begin(), rgba.end(), icon.rgba.begin(), icon.rgba.end()));
    }
  }
}

}  // namespace
}  // namespace qw
