// bundle_gen: dist/ → the UiBundle constant table (a C++ source in the build tree, never committed).
//
//   bundle_gen <dist-dir> <output.cpp>
//
// dist/ must hold exactly four files: index.html, one .js, one .css and one .svg at the top. Each is compressed on
// its own with Brotli (quality 11) and stored under its absolute path in the fixed order js, /index.html, css, svg.
// The global hash table gets the SHA-256 of the module script in policy-source form; the per-page table is empty.
// Prints each entry's plain and compressed size.
#include <brotli/encode.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "csp_hash.h"

namespace fs = std::filesystem;

namespace {

struct File {
  std::string key;  // "/assets/index-abc.js"
  std::string plain;
  std::string compressed;
};

[[noreturn]] void refuse(const std::string& why) {
  std::cerr << "bundle_gen: " << why << "\n";
  std::exit(1);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) refuse("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string brotli(const std::string& plain) {
  std::size_t size = BrotliEncoderMaxCompressedSize(plain.size());
  if (size == 0) size = plain.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, plain.size(),
                             reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    refuse("Brotli compression failed");
  out.resize(size);
  return out;
}

std::string cpp_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

void write_bytes(std::ostream& out, const std::string& bytes) {
  static const char* kHex = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out << "0x" << kHex[b >> 4] << kHex[b & 15] << ',';
    out << ((i % 20 == 19) ? "\n" : "");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) refuse("usage: bundle_gen <dist-dir> <output.cpp>");
  const fs::path dist = argv[1];
  const fs::path output = argv[2];
  if (!fs::is_directory(dist)) refuse(dist.string() + " is not a directory (was the interface built?)");

  std::optional<fs::path> page, script, style, icon;
  std::vector<std::string> others;
  auto take = [&](std::optional<fs::path>& slot, const fs::path& path, const char* what) {
    if (slot) refuse("dist/ holds more than one " + std::string(what) + ": " + slot->string() + ", " + path.string());
    slot = path;
  };
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dist)) {
    if (entry.is_directory()) continue;
    if (!entry.is_regular_file()) refuse(entry.path().string() + " is not a regular file");
    const fs::path relative = fs::relative(entry.path(), dist);
    const std::string ext = relative.extension().string();
    const bool top = !relative.has_parent_path() || relative.parent_path().empty();
    if (relative == "index.html") {
      take(page, relative, "index.html");
    } else if (ext == ".js") {
      take(script, relative, ".js file");
    } else if (ext == ".css") {
      take(style, relative, ".css file");
    } else if (ext == ".svg" && top) {
      take(icon, relative, "top-level .svg file");
    } else {
      others.push_back(relative.generic_string());
    }
  }
  if (!others.empty()) {
    std::string list;
    for (const std::string& o : others) list += " " + o;
    refuse("dist/ holds files the bundle has no place for:" + list);
  }
  if (!page || !script || !style || !icon)
    refuse("dist/ must hold index.html, one .js, one .css and one top-level .svg; missing:" +
           std::string(page ? "" : " index.html") + (script ? "" : " .js") + (style ? "" : " .css") +
           (icon ? "" : " .svg"));

  // Storage order: script, page, style sheet, icon.
  std::vector<File> files;
  for (const fs::path* path : {&*script, &*page, &*style, &*icon})
    files.push_back(File{"/" + path->generic_string(), read_file(dist / *path), {}});
  const std::string& html = files[1].plain;
  for (const File& f : files)
    if (&f != &files[1] && html.find("\"" + f.key + "\"") == std::string::npos)
      refuse("index.html does not refer to " + f.key + ": page and table must be produced together");

  std::size_t plain_total = 0, compressed_total = 0;
  for (File& f : files) {
    f.compressed = brotli(f.plain);
    plain_total += f.plain.size();
    compressed_total += f.compressed.size();
    std::printf("ui bundle: %-32s plain %8zu B  brotli %8zu B\n", f.key.c_str(), f.plain.size(), f.compressed.size());
  }
  std::printf("ui bundle: %-32s plain %8zu B  brotli %8zu B\n", "(all four)", plain_total, compressed_total);
  const std::string script_hash = qw::csp_sha256_source(files[0].plain);

  std::ostringstream out;
  out << "// Generated by host/tools/bundle_gen from dist/. Do not edit; never committed.\n"
      << "#include \"core/bundle.h\"\n\nnamespace qw {\nnamespace {\n\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out << "// " << files[i].key << ": " << files[i].plain.size() << " bytes plain\n";
    out << "alignas(16) constexpr unsigned char kEntry" << i << "[] = {\n";
    write_bytes(out, files[i].compressed);
    out << "\n};\n\n";
  }
  out << "constexpr BundleEntry kEntries[] = {\n";
  for (std::size_t i = 0; i < files.size(); ++i)
    out << "    {" << cpp_string(files[i].key) << ", kEntry" << i << ", " << files[i].plain.size() << "},\n";
  out << "};\n\n"
      << "// The module script's hash, in policy-source form.\n"
      << "constexpr CspHash kGlobalHashes[] = {\n    {CspHash::Kind::Script, " << cpp_string(script_hash)
      << "},\n};\n\n"
      << "}  // namespace\n\n"
      << "const UiBundle& embedded_ui_bundle() {\n"
      << "  static constexpr UiBundle kBundle{kEntries, kGlobalHashes, {}};\n"
      << "  return kBundle;\n}\n\n}  // namespace qw\n";

  const fs::path temporary = output.string() + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file) refuse("cannot write " + temporary.string());
  }
  fs::rename(temporary, output);
  return 0;
}
