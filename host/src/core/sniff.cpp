/*
 * Guesses a media type from the leading bytes of a file. It tests them against a fixed, ordered
 * table of signature predicates and returns the type of the first one that matches. Each predicate
 * compares byte strings at fixed offsets through has, or case-insensitively at the start through
 * has_ci. Some predicates also search the buffer for a marker. No predicate reads outside the
 * buffer, so a short input simply fails to match. Several formats share a container prefix, so the
 * order of the table decides which of the overlapping types is reported.
 */
#include "core/sniff.h"

#include <cstddef>
#include <cstdint>

namespace qw {
namespace {

using Bytes = std::string_view;

// Converts to unsigned so the byte compares as a number from 0 to 255 rather than as a possibly
// negative char. Callers check the size before calling.
std::uint8_t at(Bytes b, std::size_t i) { return static_cast<std::uint8_t>(b[i]); }

// True when `b` holds `sig` at `offset`.
bool has(Bytes b, std::size_t offset, Bytes sig) {
  // The size test runs first, so an offset past the end yields false instead of letting substr
  // throw.
  return b.size() >= offset + sig.size() && b.substr(offset, sig.size()) == sig;
}

// Only the input is upper-cased, and only ASCII letters. So a signature must be written in upper
// case: "<html" then matches "<HTML".
bool has_ci(Bytes b, Bytes sig) {
  if (b.size() < sig.size()) return false;
  for (std::size_t i = 0; i < sig.size(); ++i) {
    char c = b[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != sig[i]) return false;
  }
  return true;
}

using namespace std::literals;

// --- executables
bool is_wasm(Bytes b) { return has(b, 0, "\0asm\x01\0\0\0"sv); }
// The literal is split because a hex escape swallows every following hex digit: "\x7FELF" would
// read the E and F into the escape. The sv suffix keeps the embedded zero bytes used in other
// signatures, which a plain C string would stop at.
bool is_elf(Bytes b) {
  return has(b, 0,
             "\x7F"
             "ELF"sv);
}
bool is_pe(Bytes b) { return has(b, 0, "MZ"sv); }
// The size test guards the read of byte 7, which must also reach a fixed minimum for the prefix to
// count.
bool is_java_class(Bytes b) { return has(b, 0, "\xCA\xFE\xBA\xBE"sv) && b.size() > 7 && at(b, 7) >= 0x2D; }
bool is_llvm_bitcode(Bytes b) { return has(b, 0, "BC\xC0\xDE"sv); }
bool is_mach_o(Bytes b) {
  return has(b, 0, "\xFE\xED\xFA\xCE"sv) || has(b, 0, "\xFE\xED\xFA\xCF"sv) || has(b, 0, "\xCE\xFA\xED\xFE"sv) ||
         has(b, 0, "\xCF\xFA\xED\xFE"sv);
}
// Besides the prefix, the input must be at least 36 bytes long.
bool is_dex(Bytes b) { return has(b, 0, "dex\n"sv) && b.size() >= 36; }

// --- images
bool is_jpeg(Bytes b) { return has(b, 0, "\xFF\xD8\xFF"sv); }
bool is_jpeg2000(Bytes b) { return has(b, 0, "\0\0\0\x0CjP  \r\n\x87\n"sv); }
bool is_png(Bytes b) { return has(b, 0, "\x89PNG\r\n\x1A\n"sv); }
bool is_gif(Bytes b) { return has(b, 0, "GIF87a"sv) || has(b, 0, "GIF89a"sv); }
bool is_webp(Bytes b) { return has(b, 0, "RIFF"sv) && has(b, 8, "WEBP"sv); }
bool is_tiff(Bytes b) { return has(b, 0, "II*\0"sv) || has(b, 0, "MM\0*"sv); }
// Besides the prefix, the input must be at least 14 bytes long.
bool is_bmp(Bytes b) { return has(b, 0, "BM"sv) && b.size() >= 14; }
bool is_psd(Bytes b) { return has(b, 0, "8BPS"sv); }
// Bytes 4 and 5 are OR-ed together, so the check fails only when both are zero.
bool is_ico(Bytes b) { return has(b, 0, "\0\0\x01\0"sv) && b.size() >= 6 && (at(b, 4) | at(b, 5)) != 0; }
// The brand is read at offset 8, right after the four bytes "ftyp" at offset 4. The HEIF and AVIF
// brands are not in the mp4 brand list, so their table position before video/mp4 does not hide
// them.
bool is_heif_brand(Bytes b, Bytes brand) { return has(b, 4, "ftyp"sv) && has(b, 8, brand); }
bool is_heif(Bytes b) { return is_heif_brand(b, "heic"sv) || is_heif_brand(b, "heix"sv) || is_heif_brand(b, "mif1"sv); }
bool is_avif(Bytes b) { return is_heif_brand(b, "avif"sv) || is_heif_brand(b, "avis"sv); }
bool is_jxl(Bytes b) { return has(b, 0, "\xFF\x0A"sv) || has(b, 0, "\0\0\0\x0CJXL \r\n\x87\n"sv); }

// --- video
bool is_mp4(Bytes b) {
  if (!has(b, 4, "ftyp"sv) || b.size() < 12) return false;
  // Any one listed brand at offset 8 is enough. The M4V and M4A brands are not listed, so such
  // files fall through to is_m4v and is_m4a.
  for (Bytes brand : {"mp41"sv, "mp42"sv, "isom"sv, "iso2"sv, "iso4"sv, "iso5"sv, "iso6"sv, "avc1"sv, "dash"sv,
                      "mmp4"sv, "MSNV"sv, "3gp4"sv, "3gp5"sv, "3gp6"sv, "F4V "sv, "F4P "sv})
    if (has(b, 8, brand)) return true;
  return false;
}
bool is_m4v(Bytes b) { return has(b, 4, "ftypM4V"sv); }
// Both checks search the whole buffer for the document-type word, not a fixed offset. Because
// is_webm comes earlier in the table, a buffer containing both words is reported as video/webm.
bool is_matroska(Bytes b) { return has(b, 0, "\x1A\x45\xDF\xA3"sv) && b.find("matroska"sv) != Bytes::npos; }
bool is_webm(Bytes b) { return has(b, 0, "\x1A\x45\xDF\xA3"sv) && b.find("webm"sv) != Bytes::npos; }
// A bare "moov" or "mdat" at offset 4 is also accepted, without any "ftyp".
bool is_mov(Bytes b) { return has(b, 4, "ftypqt  "sv) || has(b, 4, "moov"sv) || has(b, 4, "mdat"sv); }
bool is_avi(Bytes b) { return has(b, 0, "RIFF"sv) && has(b, 8, "AVI "sv); }
bool is_wmv(Bytes b) { return has(b, 0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9"sv); }
// The size test guards the read of byte 3, which must lie within a fixed range.
bool is_mpeg(Bytes b) { return has(b, 0, "\0\0\x01"sv) && b.size() > 3 && at(b, 3) >= 0xB0 && at(b, 3) <= 0xBF; }
bool is_flv(Bytes b) { return has(b, 0, "FLV\x01"sv); }

// --- audio
bool is_midi(Bytes b) { return has(b, 0, "MThd"sv); }
bool is_mp3(Bytes b) {
  return has(b, 0, "ID3"sv) || has(b, 0, "\xFF\xFB"sv) || has(b, 0, "\xFF\xF3"sv) || has(b, 0, "\xFF\xF2"sv);
}
bool is_m4a(Bytes b) { return has(b, 4, "ftypM4A"sv); }
// An Ogg stream with "OpusHead" at offset 28 counts as Opus, which is why is_opus precedes is_ogg
// in the table.
bool is_opus(Bytes b) { return has(b, 0, "OggS"sv) && has(b, 28, "OpusHead"sv); }
bool is_ogg(Bytes b) { return has(b, 0, "OggS"sv); }
bool is_flac(Bytes b) { return has(b, 0, "fLaC"sv); }
// WebP, AVI and WAV all share "RIFF" at offset 0. Only the four bytes at offset 8 tell them apart.
bool is_wav(Bytes b) { return has(b, 0, "RIFF"sv) && has(b, 8, "WAVE"sv); }
bool is_amr(Bytes b) { return has(b, 0, "#!AMR\n"sv); }
bool is_aac(Bytes b) { return has(b, 0, "\xFF\xF1"sv) || has(b, 0, "\xFF\xF9"sv); }
bool is_aiff(Bytes b) { return has(b, 0, "FORM"sv) && has(b, 8, "AIFF"sv); }

// --- fonts
bool is_woff(Bytes b) { return has(b, 0, "wOFF"sv); }
bool is_woff2(Bytes b) { return has(b, 0, "wOF2"sv); }
bool is_ttf(Bytes b) { return has(b, 0, "\0\x01\0\0\0"sv); }
bool is_otf(Bytes b) { return has(b, 0, "OTTO\0"sv); }

// --- office documents: OOXML documents are zip files whose first member names the part they hold.
bool is_zip(Bytes b) { return has(b, 0, "PK\x03\x04"sv) || has(b, 0, "PK\x05\x06"sv) || has(b, 0, "PK\x07\x08"sv); }
// Only zips starting with a local-file header count, and only their first 4096 bytes are searched
// for the part name. substr clamps, so a shorter input is searched whole.
bool zip_names(Bytes b, Bytes part) { return has(b, 0, "PK\x03\x04"sv) && b.substr(0, 4096).find(part) != Bytes::npos; }
// is_ole is the generic fallback. The table lists it after the doc, xls and ppt checks that build
// on it.
bool is_ole(Bytes b) { return has(b, 0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv); }
// The marker is a stream name with a zero byte after each letter, searched for anywhere in the
// buffer.
bool ole_names(Bytes b, Bytes marker) { return is_ole(b) && b.find(marker) != Bytes::npos; }
bool is_doc(Bytes b) { return ole_names(b, "W\0o\0r\0d\0D\0o\0c\0u\0m\0e\0n\0t"sv); }
bool is_xls(Bytes b) { return ole_names(b, "W\0o\0r\0k\0b\0o\0o\0k"sv); }
bool is_ppt(Bytes b) { return ole_names(b, "P\0o\0w\0e\0r\0P\0o\0i\0n\0t"sv); }
bool is_docx(Bytes b) { return zip_names(b, "word/"sv); }
bool is_xlsx(Bytes b) { return zip_names(b, "xl/"sv); }
bool is_pptx(Bytes b) { return zip_names(b, "ppt/"sv); }
bool is_odf(Bytes b, Bytes kind) {
  // The offsets chain together. "mimetype" is 8 bytes at offset 30, so it ends at 38, where the
  // 35-byte media-type prefix starts. The kind therefore begins at 38 + 35 = 73.
  return has(b, 0, "PK\x03\x04"sv) && has(b, 30, "mimetype"sv) && has(b, 38, "application/vnd.oasis.opendocument."sv) &&
         has(b, 73, kind);
}
bool is_odt(Bytes b) { return is_odf(b, "text"sv); }
bool is_ods(Bytes b) { return is_odf(b, "spreadsheet"sv); }
bool is_odp(Bytes b) { return is_odf(b, "presentation"sv); }

// --- archives
bool is_epub(Bytes b) { return has(b, 0, "PK\x03\x04"sv) && has(b, 30, "mimetypeapplication/epub+zip"sv); }
// Only the marker at offset 257 is checked, so any input shorter than 262 bytes is never tar.
bool is_tar(Bytes b) { return has(b, 257, "ustar"sv); }
bool is_rar(Bytes b) { return has(b, 0, "Rar!\x1A\x07"sv); }
bool is_gzip(Bytes b) { return has(b, 0, "\x1F\x8B\x08"sv); }
bool is_bzip2(Bytes b) { return has(b, 0, "BZh"sv); }
bool is_7z(Bytes b) { return has(b, 0, "7z\xBC\xAF\x27\x1C"sv); }
bool is_xz(Bytes b) {
  return has(b, 0,
             "\xFD"
             "7zXZ\0"sv);
}
bool is_pdf(Bytes b) { return has(b, 0, "%PDF"sv); }
bool is_swf(Bytes b) { return (has(b, 0, "FWS"sv) || has(b, 0, "CWS"sv) || has(b, 0, "ZWS"sv)); }
bool is_rtf(Bytes b) { return has(b, 0, "{\\rtf"sv); }
bool is_postscript(Bytes b) { return has(b, 0, "%!"sv); }
bool is_sqlite(Bytes b) { return has(b, 0, "SQLite format 3\0"sv); }
bool is_nes(Bytes b) { return has(b, 0, "NES\x1A"sv); }
bool is_crx(Bytes b) { return has(b, 0, "Cr24"sv); }
bool is_cab(Bytes b) { return has(b, 0, "MSCF"sv) || has(b, 0, "ISc("sv); }
// This prefix extends the ar prefix, so is_deb must stay ahead of is_ar in the table.
bool is_deb(Bytes b) { return has(b, 0, "!<arch>\ndebian-binary"sv); }
bool is_ar(Bytes b) { return has(b, 0, "!<arch>"sv); }
bool is_compress(Bytes b) { return has(b, 0, "\x1F\x9D"sv) || has(b, 0, "\x1F\xA0"sv); }
bool is_lzip(Bytes b) { return has(b, 0, "LZIP"sv); }
bool is_rpm(Bytes b) { return has(b, 0, "\xED\xAB\xEE\xDB"sv); }
bool is_dicom(Bytes b) { return has(b, 128, "DICM"sv); }
bool is_zstd(Bytes b) { return has(b, 0, "\x28\xB5\x2F\xFD"sv); }
bool is_lz4(Bytes b) { return has(b, 0, "\x04\x22\x4D\x18"sv); }
bool is_cpio(Bytes b) { return has(b, 0, "070707"sv) || has(b, 0, "070701"sv) || has(b, 0, "070702"sv); }

// --- text (WHATWG MIME sniffing: leading white space skipped, tag names case-insensitive)
Bytes skip_white(Bytes b) {
  // Skips tab, line feed, form feed, carriage return and space, and nothing else.
  std::size_t i = 0;
  while (i < b.size() && (b[i] == '\t' || b[i] == '\n' || b[i] == '\f' || b[i] == '\r' || b[i] == ' ')) ++i;
  return b.substr(i);
}
bool is_html(Bytes b) {
  b = skip_white(b);
  // Tags are upper case because has_ci upper-cases only the input. The size test means a buffer
  // that ends right after a tag name, such as "<p", is not HTML. The terminator rule keeps "<Bx"
  // from counting as "<B".
  for (Bytes tag : {"<!DOCTYPE HTML"sv, "<HTML"sv, "<HEAD"sv, "<SCRIPT"sv, "<IFRAME"sv, "<H1"sv, "<DIV"sv, "<FONT"sv,
                    "<TABLE"sv, "<A"sv, "<STYLE"sv, "<TITLE"sv, "<B"sv, "<BODY"sv, "<BR"sv, "<P"sv, "<!--"sv}) {
    // The tag must be followed by a tag-terminating byte: a space or ">".
    if (has_ci(b, tag) && b.size() > tag.size() && (b[tag.size()] == ' ' || b[tag.size()] == '>')) return true;
  }
  return false;
}
// Case-insensitive after leading white space, so "  <?xml" matches.
bool is_xml(Bytes b) { return has_ci(skip_white(b), "<?XML"sv); }
// More than two bytes are required, so "#!" alone is not a script.
bool is_shell_script(Bytes b) { return b.size() > 2 && has(b, 0, "#!"sv); }

// A plain function pointer and a string literal, so the table can be constexpr. The returned view
// points into a literal and stays valid for the whole program.
struct Signature {
  bool (*matches)(Bytes);
  std::string_view media_type;
};

// Order: executables, books, images, video, audio, fonts, documents, archives, text. More specific signatures
// come before the general ones they overlap with (opus before ogg, epub and office files before zip, deb before ar).
constexpr Signature kSignatures[] = {
    {is_wasm, "application/wasm"},
    {is_elf, "application/x-executable"},
    {is_pe, "application/vnd.microsoft.portable-executable"},
    {is_java_class, "application/java"},
    {is_llvm_bitcode, "application/x-llvm"},
    {is_mach_o, "application/x-mach-binary"},
    {is_dex, "application/vnd.android.dex"},
    {is_epub, "application/epub+zip"},
    {is_jpeg, "image/jpeg"},
    {is_jpeg2000, "image/jp2"},
    {is_png, "image/png"},
    {is_gif, "image/gif"},
    {is_webp, "image/webp"},
    {is_tiff, "image/tiff"},
    {is_bmp, "image/bmp"},
    {is_psd, "image/vnd.adobe.photoshop"},
    {is_ico, "image/vnd.microsoft.icon"},
    {is_heif, "image/heif"},
    {is_avif, "image/avif"},
    {is_jxl, "image/jxl"},
    {is_mp4, "video/mp4"},
    {is_m4v, "video/x-m4v"},
    {is_webm, "video/webm"},
    {is_matroska, "video/x-matroska"},
    {is_mov, "video/quicktime"},
    {is_avi, "video/x-msvideo"},
    {is_wmv, "video/x-ms-wmv"},
    {is_mpeg, "video/mpeg"},
    {is_flv, "video/x-flv"},
    {is_midi, "audio/midi"},
    {is_mp3, "audio/mpeg"},
    {is_m4a, "audio/m4a"},
    {is_opus, "audio/opus"},
    {is_ogg, "audio/ogg"},
    {is_flac, "audio/x-flac"},
    {is_wav, "audio/x-wav"},
    {is_amr, "audio/amr"},
    {is_aac, "audio/aac"},
    {is_aiff, "audio/x-aiff"},
    {is_woff, "font/woff"},
    {is_woff2, "font/woff2"},
    {is_ttf, "font/ttf"},
    {is_otf, "font/otf"},
    {is_doc, "application/msword"},
    {is_docx, "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {is_xls, "application/vnd.ms-excel"},
    {is_xlsx, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {is_ppt, "application/vnd.ms-powerpoint"},
    {is_pptx, "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {is_odt, "application/vnd.oasis.opendocument.text"},
    {is_ods, "application/vnd.oasis.opendocument.spreadsheet"},
    {is_odp, "application/vnd.oasis.opendocument.presentation"},
    {is_zip, "application/zip"},
    {is_tar, "application/x-tar"},
    {is_rar, "application/vnd.rar"},
    {is_gzip, "application/gzip"},
    {is_bzip2, "application/x-bzip2"},
    {is_7z, "application/x-7z-compressed"},
    {is_xz, "application/x-xz"},
    {is_pdf, "application/pdf"},
    {is_swf, "application/x-shockwave-flash"},
    {is_rtf, "application/rtf"},
    {is_postscript, "application/postscript"},
    {is_sqlite, "application/vnd.sqlite3"},
    {is_nes, "application/x-nintendo-nes-rom"},
    {is_crx, "application/x-google-chrome-extension"},
    {is_cab, "application/vnd.ms-cab-compressed"},
    {is_deb, "application/vnd.debian.binary-package"},
    {is_ar, "application/x-unix-archive"},
    {is_compress, "application/x-compress"},
    {is_lzip, "application/x-lzip"},
    {is_rpm, "application/x-rpm"},
    {is_dicom, "application/dicom"},
    {is_zstd, "application/zstd"},
    {is_lz4, "application/x-lz4"},
    {is_ole, "application/x-ole-storage"},
    {is_cpio, "application/x-cpio"},
    {is_html, "text/html"},
    {is_xml, "text/xml"},
    {is_shell_script, "text/x-shellscript"},
};

}  // namespace

// Linear scan in table order, so earlier entries win on overlap. An empty input fails every
// predicate and yields nullopt.
std::optional<std::string_view> sniff_media_type(std::string_view bytes) {
  for (const Signature& s : kSignatures)
    if (s.matches(bytes)) return s.media_type;
  return std::nullopt;
}

}  // namespace qw
