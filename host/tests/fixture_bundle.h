// A small UiBundle built in the test with libbrotlienc: entries that say what they show.
#pragma once

#include <brotli/encode.h>

#include <deque>
#include <string>
#include <vector>

#include "core/bundle.h"

namespace qw::testing {

// Quality 11 is Brotli's highest, so the fixture compresses like the real bundle does.
inline std::string brotli_compress(const std::string& plain) {
  std::size_t size = BrotliEncoderMaxCompressedSize(plain.size());
  // BrotliEncoderMaxCompressedSize gives 0 when the bound cannot be represented. Then a margin
  // above the plain size is used.
  if (size == 0) size = plain.size() + 64;
  std::string out(size, '\0');
  // The call rewrites size with the number of bytes it actually wrote, and the resize below trims
  // to that.
  BrotliEncoderCompress(11, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                        reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                        reinterpret_cast<std::uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// Stores keys, bytes and hash texts in deques. Adding to a deque does not move existing elements,
// so the views the bundle holds into them stay valid as more entries are added.
class FixtureBundle {
 public:
  // An entry compressed properly.
  FixtureBundle& add(std::string key, const std::string& plain) {
    return add_raw(std::move(key), brotli_compress(plain), plain.size());
  }
  // An entry with the given stored bytes and declared plain size (for damaged entries).
  FixtureBundle& add_raw(std::string key, std::string compressed, std::size_t plain_size) {
    keys_.push_back(std::move(key));
    data_.push_back(std::move(compressed));
    sizes_.push_back(plain_size);
    return *this;
  }
  FixtureBundle& global_hash(CspHash::Kind kind, std::string source) {
    strings_.push_back(std::move(source));
    // The hash refers to the copy kept in strings_, not to the argument.
    global_.push_back(CspHash{kind, strings_.back()});
    return *this;
  }
  FixtureBundle& page_hash(std::string page, CspHash::Kind kind, std::string source) {
    strings_.push_back(std::move(page));
    const std::string& page_key = strings_.back();
    strings_.push_back(std::move(source));
    // Both the page key and the hash source are kept in strings_ before the pair refers to them.
    per_page_.push_back({page_key, CspHash{kind, strings_.back()}});
    return *this;
  }

  // Each call rebuilds every table from all entries and hashes added so far, so entries added
  // after an earlier call are included.
  const UiBundle& bundle() {
    entries_.clear();
    for (std::size_t i = 0; i < keys_.size(); ++i)
      entries_.push_back(
          BundleEntry{keys_[i], {reinterpret_cast<const unsigned char*>(data_[i].data()), data_[i].size()}, sizes_[i]});
    page_hash_storage_.clear();
    pages_.clear();
    // Each page hash gets its own one-element list. Storage is filled completely before pages_
    // refers to it.
    for (const auto& [page, hash] : per_page_) page_hash_storage_.push_back({hash});
    for (std::size_t i = 0; i < per_page_.size(); ++i)
      pages_.push_back(PageCspHashes{per_page_[i].first, page_hash_storage_[i]});
    bundle_ = UiBundle{entries_, global_, pages_};
    return bundle_;
  }

 private:
  std::deque<std::string> keys_, data_, strings_;
  std::vector<std::size_t> sizes_;
  std::vector<BundleEntry> entries_;
  std::vector<CspHash> global_;
  std::vector<std::pair<std::string_view, CspHash>> per_page_;
  std::deque<std::vector<CspHash>> page_hash_storage_;
  std::vector<PageCspHashes> pages_;
  UiBundle bundle_{};
};

}  // namespace qw::testing
