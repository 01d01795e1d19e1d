// Download + SHA-256 of a 512 MiB file from a local server against
// `curl -o` followed by `sha256sum`, and the Node.js archive install against
// `tar -xzf`, in the same run. Prints the time ratios (ours / reference).
#include <cstdio>
#include <fstream>
#include <string>

#include "bench/bench_support.h"
#include "commands/deploy/download.h"
#include "commands/deploy/node.h"
#include "tests/fakes/http_server.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fixtures/node_archive.h"

namespace {

namespace fs = std::filesystem;
using namespace tw;
using bench::NullSink;
using bench::report;
using bench::run;
using bench::seconds;

}  // namespace

int main() {
  fakes::TempDir dir;
  NullSink sink;

  // 512 MiB of data that does not compress to nothing.
  const fs::path big = dir / "big.bin";
  {
    std::ofstream out(big, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (int i = 0; i < 512; ++i) {
      for (std::size_t j = 0; j < block.size(); j += 64)
        block[j] = static_cast<char>(i + j);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  fakes::HttpServer server;
  server.route("GET", "/big.bin",
               [&](const fakes::HttpRequest&) { return fakes::HttpResponse::from_file(big); });
  auto digest = commands::deploy::sha256_file(big.string(), "");
  const std::string sha = *digest->local_hash;

  const double ours_dl = seconds([&] {
    commands::deploy::reset_file_download_cancel();
    auto r = commands::deploy::download_with_progress(sink, server.url("/big.bin"),
                                                      (dir / "ours.bin").string(), sha, 1);
    if (!r) throw std::runtime_error(r.error());
  });
  const double ref_dl = seconds([&] {
    run("curl", {"-s", "-o", (dir / "ref.bin").string(), server.url("/big.bin")});
    run("sha256sum", {(dir / "ref.bin").string()});
  });
  report("download + SHA-256 (512 MiB)", ours_dl, ref_dl);

  auto source = fixtures::node22_source();
  if (!source) source = fixtures::machine_node_source();
  if (!source) {
    std::printf("no Node.js with npm here: archive install not measured\n");
    return 0;
  }
  const fs::path archive = fixtures::node_archive(*source);
  fs::create_directories(dir / "ours-tools");
  fs::create_directories(dir / "ref-tools");
  const double ours_x = seconds([&] {
    auto r = commands::deploy::extract_node_archive(sink, archive.string(),
                                                    (dir / "ours-tools").string());
    if (!r || !r->success) throw std::runtime_error(r ? r->path : r.error());
  });
  const double ref_x = seconds([&] {
    run("tar", {"-xzf", archive.string(), "-C", (dir / "ref-tools").string()});
  });
  report("Node.js archive install (tar.gz)", ours_x, ref_x);
  return 0;
}
