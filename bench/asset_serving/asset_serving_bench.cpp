// Serving one asset request from the embedded UiBundle: AssetProvider::answer (path rules, lookup, Brotli decode,
// content type, headers) for each entry, the fallback page, and the decode alone. Prints the bundle's sizes first.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "core/assets.h"
#include "core/brotli.h"
#include "core/bundle.h"
#include "core/context.h"

namespace {

// Built on first call only, from the built-in manifest and the embedded bundle and icon, so each
// benchmark below reuses the same provider and none pays for parsing. A failed build prints its
// message and exits the process before any benchmark runs.
const qw::ApplicationContext& context() {
  static const qw::ApplicationContext kContext = [] {
    auto built = qw::build_context(qw::built_in_manifest_source());
    if (!built) {
      std::fprintf(stderr, "context: %s\n", built.error().message.c_str());
      std::exit(1);
    }
    return std::move(built).value();
  }();
  return kContext;
}

// Each iteration runs the full answer for `path`, with no cache between calls. `bytes` keeps the
// body size of the last answer, so the reported throughput is iterations times that size: 1000
// iterations of a 50,000-byte page report 50,000,000 bytes.
void answer(benchmark::State& state, std::string path) {
  const qw::AssetProvider& assets = context().assets;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto result = assets.answer(path);
    benchmark::DoNotOptimize(result);
    bytes = result->body.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["plain_bytes"] = static_cast<double>(bytes);
}

// Decodes the same first entry that answer/script_module requests, so the gap between the two
// timings is what answer adds around the decode.
void decode_only(benchmark::State& state) {
  const qw::BundleEntry& entry = qw::embedded_ui_bundle().entries[0];
  for (auto _ : state) {
    auto plain = qw::brotli_decompress(entry.compressed, entry.plain_size);
    benchmark::DoNotOptimize(plain);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * entry.plain_size));
}

// Each ratio is compressed over plain size: a 40,000-byte file stored in 10,000 bytes prints
// 25.0%.
void print_sizes() {
  std::size_t plain = 0, compressed = 0;
  std::printf("UiBundle (storage order)\n");
  for (const qw::BundleEntry& e : qw::embedded_ui_bundle().entries) {
    std::printf("  %-30.*s plain %8zu B  brotli %8zu B  (%.1f%%)\n", static_cast<int>(e.key.size()), e.key.data(),
                e.plain_size, e.compressed.size(),
                100.0 * static_cast<double>(e.compressed.size()) / static_cast<double>(e.plain_size));
    plain += e.plain_size;
    compressed += e.compressed.size();
  }
  std::printf("  %-30s plain %8zu B  brotli %8zu B\n\n", "all four", plain, compressed);
}

}  // namespace

int main(int argc, char** argv) {
  print_sizes();
  const qw::UiBundle& bundle = qw::embedded_ui_bundle();
  benchmark::RegisterBenchmark("answer/script_module", answer, std::string(bundle.entries[0].key))
      ->Unit(benchmark::kMicrosecond);
  // "/" loses its trailing slash, becomes empty and is answered as "/index.html".
  benchmark::RegisterBenchmark("answer/page (/)", answer, std::string("/"))->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("answer/style_sheet", answer, std::string(bundle.entries[2].key))
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("answer/page_icon", answer, std::string(bundle.entries[3].key))
      ->Unit(benchmark::kMicrosecond);
  // "/dashboard" tries "/dashboard", "/dashboard.html" and "/dashboard/index.html" before falling
  // back to "/index.html".
  benchmark::RegisterBenchmark("answer/fallback (/dashboard)", answer, std::string("/dashboard"))
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("brotli_decode/script_module", decode_only)->Unit(benchmark::kMicrosecond);
  // Registration and the size table come before Initialize, so the table is printed whatever
  // benchmark flags are given.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
