// The configured model (`get_configured_model`) over a platform
// configuration of 10,000 providers (~6.5 MB), against reading and parsing
// that document once, in the same run. No platform is deployed, so the
// command line's question fails at once and the answer comes from the files.
// Goal: <= 2 x the single read.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "commands/tidewick_sdk/ai_auth.h"
#include "commands/tidewick_sdk/config.h"

namespace {

using namespace tw;
namespace fs = std::filesystem;
constexpr int kProviders = 10'000;
constexpr int kRuns = 15;

void write_config(const fs::path& home) {
  json::Value providers = json::Value::object();
  for (int i = 0; i < kProviders; ++i) {
    std::string id = "provider-" + std::to_string(i);
    json::Value models = json::Value::array();
    for (int m = 0; m < 4; ++m)
      models.push_back({{"id", id + "-model-" + std::to_string(m)},
                        {"name", "A model of " + id + " with a longer display name"},
                        {"contextWindow", 128000},
                        {"maxTokens", 8192}});
    providers[id] = {{"baseUrl", "https://api." + id + ".example/v1"},
                     {"apiKey", i == kProviders - 1 ? "sk-bench" : ""},
                     {"api", "openai-completions"},
                     {"models", std::move(models)}};
  }
  json::Value doc = {{"models", {{"providers", std::move(providers)}}}};
  doc["agents"]["defaults"]["model"]["primary"] =
      "provider-" + std::to_string(kProviders - 1) + "/m";
  fs::create_directories(home / ".tidewick");
  std::ofstream(home / ".tidewick" / "tidewick.json") << json::to_pretty(doc);
}

}  // namespace

int main() {
  bench::quiet_logs();
  fs::path home = fs::temp_directory_path() / ("tw-config-bench-" + std::to_string(::getpid()));
  fs::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  write_config(home);
  std::vector<double> ours, once;
  for (int i = 0; i < kRuns; ++i) {  // interleaved, so both see the same load
    once.push_back(bench::seconds([] {
                     if (!sdk::read_platform_config()) throw std::runtime_error("unreadable");
                   }) *
                   1000);
    ours.push_back(bench::seconds([] {
                     auto got = sdk::resolve_configured_model();
                     if (!got || got->is_null()) throw std::runtime_error("no model found");
                   }) *
                   1000);
  }
  const auto size = fs::file_size(home / ".tidewick" / "tidewick.json");
  fs::remove_all(home);
  bench::report("configured model, 10,000 providers p50", bench::percentile(ours, 0.5),
                "read + parse once p50", bench::percentile(once, 0.5), "ms",
                ("<= 2 x (" + std::to_string(size / 1000) + " kB)").c_str());
  return 0;
}
