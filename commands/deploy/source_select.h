#pragma once
// Deploy-source selection: probes every candidate source at once, samples the
// transfer rate of the two quickest to answer, picks the fastest (or the
// quickest to answer when no sample moved data) and, for npm, records the
// winner as the registry of the platform's `.npmrc`.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/command_table.h"
#include "base/events.h"
#include "base/json.h"
#include "base/result.h"

namespace tw::commands::deploy {

struct DeploySourceCandidate {
  std::string url;
  std::int64_t event_id = 0;
  std::optional<std::string> sample_url;

  // An object {url, eventId, sampleUrl?} or an array [url, eventId, sampleUrl?].
  static Result<DeploySourceCandidate> from_arg(const json::Value& v);
};

struct ProbeResult {
  bool reachable = false;
  std::uint64_t latency_ms = 0;
};

// One ranged GET of one byte; any response head counts as reachable.
ProbeResult probe_source_latency(const std::string& probe_url);
// Every probe at once; results in input order.
std::vector<ProbeResult> probe_all_sources(const std::vector<std::string>& probe_urls);
// Indices of the reachable probes, by latency (stable).
std::vector<std::size_t> sort_sources_by_latency(const std::vector<ProbeResult>& probes);

// The winner among the probed sources: the highest sampled speed (equal
// speeds keep the earlier source), else the quickest reachable one; nullopt
// when none is reachable. `speeds` holds the sampled sources only.
std::optional<std::size_t> choose_winner(const std::vector<ProbeResult>& probes,
                                         const std::map<std::size_t, double>& speeds);

struct DeploySourceProbe {
  std::string url;
  std::string sample_url;
  bool reachable = false;
  std::uint64_t latency_ms = 0;
  double speed_kbps = 0;
};
void to_json(json::Record& j, const DeploySourceProbe& p);

struct DeploySourceSelection {
  std::string url;
  std::string sample_url;
  std::int64_t event_id = 0;
  std::string source_type;
  std::uint64_t latency_ms = 0;
  double speed_kbps = 0;
  std::optional<std::string> npmrc_written;
  std::vector<DeploySourceProbe> probed;
};
void to_json(json::Record& j, const DeploySourceSelection& s);

Result<DeploySourceSelection> select_best_deploy_source(
    EventSink& events, const std::string& source_type,
    const std::vector<DeploySourceCandidate>& candidates,
    const std::optional<std::string>& npmrc_path);

// `select_best_deploy_source`.
void register_source_select_commands(cmd::CommandTable& table);

}  // namespace tw::commands::deploy
