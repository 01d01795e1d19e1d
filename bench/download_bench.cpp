// Download + SHA-256 of a 512 MiB file from a local server in a process of
// its own (bench/file_server.cpp), in the same run as the references:
// `curl -o` followed by `openssl dgst -sha256`, and `curl -o` alone. Each is
// run a few times, interleaved; the medians are compared. Goal: at most
// 1.2 x `curl -o` alone, i.e. the hash costs next to nothing.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "commands/deploy/download.h"
#include "tests/fakes/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace tw;
using namespace std::chrono_literals;
constexpr int kRounds = 5;
constexpr int kMiB = 512;

void write_data(const fs::path& file) {
  // Data that does not compress to nothing.
  std::ofstream out(file, std::ios::binary);
  std::string block(1 << 20, '\0');
  for (int i = 0; i < kMiB; ++i) {
    for (std::size_t j = 0; j < block.size(); j += 64)
      block[j] = static_cast<char>(i + j);
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

std::string wait_for_port(const fs::path& port_file) {
  for (int i = 0; i < 500; ++i) {
    std::ifstream in(port_file);
    std::string port;
    if (in >> port) return port;
    std::this_thread::sleep_for(10ms);
  }
  throw std::runtime_error("the file server did not start");
}

}  // namespace

int main() {
  bench::quiet_logs();
  fakes::TempDir dir;
  bench::NullSink sink;
  const fs::path big = dir / "big.bin";
  write_data(big);
  auto digest = commands::deploy::sha256_file(big.string(), "");
  const std::string sha = *digest->local_hash;

  host::SpawnRequest serve;
  serve.program = std::string(TW_BINARY_DIR) + "/bench/file_server";
  serve.args = {big.string(), (dir / "port").string()};
  serve.env = host::environment_with_path(host::process_path().value_or("/usr/bin:/bin"));
  auto server = host::ChildProcess::spawn(serve);
  if (!server) throw std::runtime_error(server.error());
  const std::string url = "http://127.0.0.1:" + wait_for_port(dir / "port") + "/big.bin";
  const std::string ref = (dir / "ref.bin").string();

  std::vector<double> ours, curl_dgst, curl_only;
  for (int round = 0; round < kRounds; ++round) {
    ours.push_back(bench::seconds([&] {
      commands::deploy::reset_file_download_cancel();
      auto r =
          commands::deploy::download_with_progress(sink, url, (dir / "ours.bin").string(), sha, 1);
      if (!r) throw std::runtime_error(r.error());
    }));
    fs::remove(dir / "ours.bin");
    curl_dgst.push_back(bench::seconds([&] {
      bench::run("curl", {"-s", "-o", ref, url});
      bench::run("openssl", {"dgst", "-sha256", ref});
    }));
    fs::remove(ref);
    curl_only.push_back(bench::seconds([&] { bench::run("curl", {"-s", "-o", ref, url}); }));
    fs::remove(ref);
  }
  const double o = bench::median(ours);
  bench::report("download + SHA-256 (512 MiB)", o, "curl -o + openssl dgst -sha256",
                bench::median(curl_dgst), "s");
  bench::report("download + SHA-256 (512 MiB)", o, "curl -o alone", bench::median(curl_only), "s",
                "<= 1.2");
  return 0;
}
