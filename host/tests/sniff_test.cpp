// Sniffing by leading bytes: one sample per family of the signature list, and bytes that match nothing.
#include "core/sniff.h"

#include <gtest/gtest.h>

#include "printable.h"

namespace qw {
namespace {

using namespace std::string_literals;

// One sample: raw leading bytes, and the expected media type, or nullopt when nothing may match.
struct Case {
  std::string bytes;
  std::optional<std::string> type;
};
// gtest uses this to name a parameter in failure output. Only the first 12 bytes are shown, passed
// through printable, so NULs and high bytes appear as \xNN.
void PrintTo(const Case& c, std::ostream* os) {
  *os << testing::printable(c.bytes.substr(0, 12)) << " -> " << c.type.value_or("nothing");
}

class SniffTest : public ::testing::TestWithParam<Case> {};

TEST_P(SniffTest, Matches) {
  // The sniff result is turned into std::optional<std::string>, so it compares directly with the
  // expected type.
  const auto got = sniff_media_type(GetParam().bytes);
  EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, GetParam().type);
}

// Grows s with NUL bytes to at least n bytes and never shortens it. "BM" becomes 300 bytes. For
// the tar sample, 257 'x' bytes plus "ustar" is 262 bytes, padded to 300, which leaves "ustar" at
// offset 257.
std::string pad(std::string s, std::size_t n = 300) {
  s.resize(std::max(s.size(), n), '\0');
  return s;
}

// Some rows depend on more than a prefix. The Word sample and the zip sample start with the same
// bytes, and only the later entry names make it a document. HTML matches after leading whitespace
// and in uppercase, but "<html" with nothing after it, and "#!" alone, give nothing.
INSTANTIATE_TEST_SUITE_P(
    Signatures, SniffTest,
    ::testing::Values(
        // executables
        Case{"\0asm\x01\0\0\0"s, "application/wasm"},
        Case{"\x7F"
             "ELF\x02\x01"s,
             "application/x-executable"},
        Case{"MZ\x90\0"s, "application/vnd.microsoft.portable-executable"},
        // images
        Case{"\xFF\xD8\xFF\xE0"s, "image/jpeg"}, Case{"\x89PNG\r\n\x1A\n"s, "image/png"}, Case{"GIF89a"s, "image/gif"},
        Case{"RIFF\0\0\0\0WEBPVP8 "s, "image/webp"}, Case{"II*\0"s, "image/tiff"}, Case{pad("BM"), "image/bmp"},
        Case{"\0\0\x01\0\x01\0"s, "image/vnd.microsoft.icon"},
        // video and audio
        Case{"\0\0\0\x18"
             "ftypmp42"s,
             "video/mp4"},
        Case{"\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01webm"s, "video/webm"},
        Case{"RIFF\0\0\0\0AVI LIST"s, "video/x-msvideo"}, Case{"ID3\x03\0"s, "audio/mpeg"},
        Case{"OggS\0\x02"s, "audio/ogg"}, Case{"fLaC"s, "audio/x-flac"}, Case{"RIFF\0\0\0\0WAVEfmt "s, "audio/x-wav"},
        Case{"MThd\0\0\0\x06"s, "audio/midi"},
        // fonts
        Case{"wOFF\0\x01\0\0"s, "font/woff"}, Case{"wOF2\0\x01\0\0"s, "font/woff2"},
        Case{"\0\x01\0\0\0\x10"s, "font/ttf"}, Case{"OTTO\0\x0A"s, "font/otf"},
        // office documents and archives
        Case{"PK\x03\x04\x14\0\0\0\0\0[Content_Types].xml word/document.xml"s,
             "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        Case{"PK\x03\x04\x14\0\0\0"s, "application/zip"}, Case{"\x1F\x8B\x08\0"s, "application/gzip"},
        Case{"%PDF-1.7"s, "application/pdf"}, Case{"{\\rtf1\\ansi"s, "application/rtf"},
        Case{"7z\xBC\xAF\x27\x1C\0\x04"s, "application/x-7z-compressed"},
        Case{"\xFD"
             "7zXZ\0\0"s,
             "application/x-xz"},
        Case{pad(std::string(257, 'x') + "ustar"), "application/x-tar"},
        Case{"!<arch>\ndebian-binary   "s, "application/vnd.debian.binary-package"},
        Case{"SQLite format 3\0"s, "application/vnd.sqlite3"}, Case{"\x28\xB5\x2F\xFD"s, "application/zstd"},
        // text
        Case{"<!doctype html>"s, "text/html"}, Case{"  \n<HTML lang=\"en\">"s, "text/html"},
        Case{"<p>x</p>"s, "text/html"}, Case{"<!-- c -->"s, "text/html"}, Case{"<?xml version=\"1.0\"?>"s, "text/xml"},
        Case{"#!/bin/sh\n"s, "text/x-shellscript"},
        // nothing
        Case{""s, std::nullopt}, Case{"console.log(1)"s, std::nullopt}, Case{"body{color:red}"s, std::nullopt},
        Case{"<html"s, std::nullopt} /* no tag-terminating byte */, Case{"<svg xmlns=\"x\">"s, std::nullopt},
        Case{"#!"s, std::nullopt}, Case{"plain words"s, std::nullopt}));

}  // namespace
}  // namespace qw
