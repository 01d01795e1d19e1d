// The Node.js archive install (a real Node.js tree packed as .tar.gz) against
// `tar -xzf` and `bsdtar -xzf` of the same archive, in the same run; medians
// of a few interleaved rounds.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "commands/deploy/node.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fixtures/node_archive.h"

namespace {

namespace fs = std::filesystem;
using namespace tw;
// Times three extractions of one archive per round, each into its own directory, and compares the
// medians once all rounds are done. The directories are emptied before the timing starts, so a run
// neither pays for old files nor finds them. A failure inside a timed step throws and nothing here
// catches it, so figures are printed only when every extraction succeeded.
constexpr int kRounds = 3;

}  // namespace

int main() {
  bench::quiet_logs();
  auto source = fixtures::node22_source();
  if (!source) source = fixtures::machine_node_source();
  if (!source) {
    std::printf("no Node.js with npm here: archive install not measured\n");
    return 1;
  }
  fakes::TempDir dir;
  bench::NullSink sink;
  const fs::path archive = fixtures::node_archive(*source);
  std::vector<double> ours, tar, bsdtar;
  for (int round = 0; round < kRounds; ++round) {
    // Kept outside the stopwatch; remove_all accepts a missing directory, so the first round needs
    // no special case.
    for (const char* d : {"ours", "tar", "bsdtar"}) {
      fs::remove_all(dir / d);
      fs::create_directories(dir / d);
    }
    ours.push_back(bench::seconds([&] {
      auto r =
          commands::deploy::extract_node_archive(sink, archive.string(), (dir / "ours").string());
      // A result can be present and still report no success, so both cases must end the run.
      if (!r || !r->success) throw std::runtime_error(r ? r->path : r.error());
    }));
    tar.push_back(bench::seconds([&] {
      bench::run("tar", {"-xzf", archive.string(), "-C", (dir / "tar").string()});
    }));
    bsdtar.push_back(bench::seconds([&] {
      bench::run("bsdtar", {"-xzf", archive.string(), "-C", (dir / "bsdtar").string()});
    }));
  }
  // With three rounds the rank is 0.5 * 3 cut to 1, the middle of the sorted samples.
  const double o = bench::median(ours);
  std::printf("Node.js archive: %.0f MiB .tar.gz\n", double(fs::file_size(archive)) / 1048576.0);
  bench::report("Node.js archive install (.tar.gz)", o, "tar -xzf", bench::median(tar), "s");
  bench::report("Node.js archive install (.tar.gz)", o, "bsdtar -xzf", bench::median(bsdtar), "s");
  return 0;
}
