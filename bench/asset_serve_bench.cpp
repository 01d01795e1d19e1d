// Serving the program's largest script from the embedded asset table, per
// request, in the same run as two references: one Brotli decode of it (what
// each request cost before the decoded-asset cache) and one copy of its
// decoded bytes (the least a server that copies would spend).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/shell/asset_cache.h"
#include "platform/shell/embedded.h"

namespace {

using namespace tw;
constexpr int kRequests = 2000;

// The largest .js file of the table: the start-up page's main script.
std::string main_script(const shell::AssetTable& table) {
  const shell::Asset* best = nullptr;
  for (std::size_t i = 0; i < table.count; ++i) {
    const auto& a = table.slots[i];
    if (a.path.ends_with(".js") && (!best || a.decoded_size > best->decoded_size)) best = &a;
  }
  if (!best) throw std::runtime_error("no script in the asset table");
  return std::string(best->path);
}

template <typename F>
double per_request_us(F&& f) {
  std::vector<double> samples;
  for (int i = 0; i < kRequests; ++i)
    samples.push_back(bench::seconds(f) * 1e6);
  return bench::median(samples);
}

}  // namespace

int main() {
  bench::quiet_logs();
  const auto& table = *shell::embedded_data().assets;
  const std::string path = main_script(table);
  shell::AssetCache cache(table);
  std::size_t sink = 0;
  auto first = cache.resolve(path);  // the first request decodes and keeps it
  if (!first) throw std::runtime_error(first.error());
  const std::string& decoded = *first->body;

  const double ours = per_request_us([&] { sink += cache.resolve(path)->body->size(); });
  const double decode = per_request_us([&] { sink += shell::load_asset(table, path)->size(); });
  std::string copy(decoded.size(), '\0');
  const double copied = per_request_us([&] {
    std::memcpy(copy.data(), decoded.data(), decoded.size());
    sink += copy[sink % copy.size()];
  });
  std::printf("asset: %s (%.0f KiB decoded)\n", path.c_str(), double(decoded.size()) / 1024.0);
  bench::report("asset serve per request (cached)", ours, "Brotli decode per request", decode,
                "us");
  bench::report("asset serve per request (cached)", ours, "one copy of the bytes", copied, "us",
                "<= 1.0");
  return sink == 0 ? 1 : 0;
}
