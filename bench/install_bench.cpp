// Download + SHA-256 of a 512 MiB file from a local server against
// `curl -o` followed by `sha256sum`, and the Node.js archive install against
// `tar -xzf`, in the same run. Prints the time ratios (ours / reference).
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "base/events.h"
#include "commands/deploy/download.h"
#include "commands/deploy/node.h"
#include "commands/tidewick_sdk/hidden_child.h"
#include "platform/host/process.h"
#include "tests/fakes/http_server.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fixtures/node_archive.h"

namespace {

namespace fs = std::filesystem;
using namespace tw;

// The timed calls need a sink; dropping each event here keeps printing out of the measurement.
struct NullSink final : EventSink {
  void emit(std::string_view, std::string, std::string_view) override {}
};

// Uses the steady clock, so a change of the system time cannot distort a result. An exception from
// f passes straight through and no time is returned.
double seconds(const std::function<void()>& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a reference tool to its end and throws both when its result could not be captured and when
// it ended without success. main does not catch, so a failed tool ends the bench instead of giving
// a false ratio.
void run(const std::string& program, std::vector<std::string> args) {
  host::SpawnRequest r;
  r.program = program;
  r.args = std::move(args);
  r.env = host::environment_with_path(host::process_path().value_or("/usr/bin:/bin"));
  auto out = sdk::spawn_hidden_capture(r);
  if (!out || !out->success)
    throw std::runtime_error(program + " failed: " + (out ? out->stderr_text : out.error()));
}

// A ratio below 1 means ours was faster: 2 s against 4 s prints 0.50.
void report(const char* what, double ours, double reference) {
  std::printf("%-34s ours %7.2fs  reference %7.2fs  ratio %.2f\n", what, ours, reference,
              ours / reference);
}

}  // namespace

int main() {
  fakes::TempDir dir;
  NullSink sink;

  // 512 MiB of data that does not compress to nothing.
  const fs::path big = dir / "big.bin";
  {
    // The enclosing block closes the stream, so all data is written out before the file is hashed
    // and served.
    std::ofstream out(big, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (int i = 0; i < 512; ++i) {
      // One byte in every 64 changes, which makes neighbouring blocks differ: at j = 64, block 0
      // holds 64 and block 1 holds 65.
      for (std::size_t j = 0; j < block.size(); j += 64)
        block[j] = static_cast<char>(i + j);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  fakes::HttpServer server;
  server.route("GET", "/big.bin",
               [&](const fakes::HttpRequest&) { return fakes::HttpResponse::from_file(big); });
  // The expected digest is worked out before either clock starts.
  auto digest = commands::deploy::sha256_file(big.string(), "");
  const std::string sha = *digest->local_hash;

  const double ours_dl = seconds([&] {
    commands::deploy::reset_file_download_cancel();
    auto r = commands::deploy::download_with_progress(sink, server.url("/big.bin"),
                                                      (dir / "ours.bin").string(), sha, 1);
    if (!r) throw std::runtime_error(r.error());
  });
  // These are two passes in sequence: sha256sum starts once curl has finished, so the reference
  // time is their sum.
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
  // Separate targets, made outside the timed part, keep either extraction from meeting the other's
  // files; tar -C also needs its directory to exist.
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
