// The dependency snapshot's unpacking against `tar --zstd -xf` in the same
// run. The archive is a real node_modules tree: the front end's own, packed
// three times side by side (the platform's tree is about that size) plus a
// small platform package so that the snapshot's checks pass. Prints the
// time ratio (ours / reference); the goal is at most 1.0.
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "commands/deploy/download.h"
#include "commands/upgrade/snapshot.h"
#include "tests/fakes/files.h"
#include "tests/fakes/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace tw;
using bench::median;
using bench::NullSink;
using bench::report;
using bench::run;
using bench::seconds;

constexpr int kCopies = 3;
constexpr int kRounds = 3;
constexpr const char* kVersion = "1.0.0";

std::size_t files_below(const fs::path& root) {
  std::size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(root))
    n += e.is_regular_file() && !e.is_symlink();
  return n;
}

}  // namespace

int main() {
  bench::quiet_logs();
  const fs::path source = fs::path(TW_SOURCE_DIR) / "frontend";
  if (!fs::is_directory(source / "node_modules")) {
    std::printf("frontend/node_modules is missing: run scripts/install-deps.sh first\n");
    return 1;
  }
  fakes::TempDir dir;
  NullSink sink;

  // The platform package the snapshot's checks look for.
  const fs::path package_root = dir / "package";
  fakes::write_text(package_root / "node_modules/tidewick/tidewick.mjs", "// entry\n");
  fakes::write_text(package_root / "node_modules/tidewick/package.json",
                    std::string(R"({"name":"tidewick","version":")") + kVersion + "\"}");
  fs::create_directories(package_root / "node_modules/tidewick/dist/extensions");

  const fs::path tar_file = dir / "snapshot.tar";
  for (int copy = 1; copy <= kCopies; ++copy) {
    const std::string rename =
        "--transform=s,^node_modules,node_modules/copy-" + std::to_string(copy) + "/node_modules,S";
    run("tar", {copy == 1 ? "-cf" : "-rf", tar_file.string(), rename, "-C", source.string(),
                "node_modules"});
  }
  run("tar", {"-rf", tar_file.string(), "-C", package_root.string(), "node_modules/tidewick"});
  const fs::path archive = dir / "snapshot.tar.zst";
  run("zstd", {"-q", "-3", "-T0", tar_file.string(), "-o", archive.string()});
  fs::remove(tar_file);

  // Read once so that both sides find the archive in the page cache.
  auto digest = commands::deploy::sha256_file(archive.string(), "");
  if (!digest) throw std::runtime_error(digest.error());

  std::vector<double> ours, reference;
  std::size_t files = 0;
  for (int round = 0; round < kRounds; ++round) {
    const fs::path prefix = dir / "ours" / "tools" / "tidewick";
    const fs::path ref = dir / "ref";
    fs::create_directories(prefix);
    fs::create_directories(ref);
    ours.push_back(seconds([&] {
      auto r = commands::upgrade::extract_deps_snapshot(sink, prefix, archive, kVersion);
      if (!r) throw std::runtime_error(r.error());
    }));
    reference.push_back(seconds([&] {
      run("tar", {"--zstd", "-xf", archive.string(), "-C", ref.string()});
    }));
    if (round == 0) files = files_below(prefix / "node_modules");
    fs::remove_all(dir / "ours");
    fs::remove_all(ref);
  }
  const double ours_s = median(ours), ref_s = median(reference);
  std::printf("snapshot unpack (%zu files, %.0f MiB .tar.zst)\n", files,
              double(fs::file_size(archive)) / 1048576.0);
  report("snapshot unpack (.tar.zst)", ours_s, "tar --zstd -xf", ref_s, "s", "<= 1.0");
  return 0;
}
