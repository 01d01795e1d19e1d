/*
 * Turns a list of candidate sources into one chosen source. Arguments are decoded into candidates,
 * trimmed, probed side by side for latency, and the quickest are then sampled for transfer rate.
 * Probe results and speeds refer to a source by its index in the trimmed list, so the probe step
 * has to keep input order. An unreachable source stays in the report but cannot win. For npm the
 * winner's URL is also written to the given `.npmrc`, and a failure there leaves the selection
 * itself successful.
 */
#include "commands/deploy/source_select.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <map>

#include "base/deploy_log.h"
#include "base/http.h"
#include "base/log.h"
#include "base/text.h"
#include "commands/deploy/log_targets.h"
#include "commands/deploy/npmrc.h"
#include "commands/deploy/request.h"
#include "commands/deploy/throughput.h"

namespace tw::commands::deploy {

namespace {

constexpr auto kProbeLimit = std::chrono::seconds(3);
constexpr auto kSampleConnectLimit = std::chrono::seconds(3);
constexpr auto kSampleLimit = std::chrono::seconds(6);
// Bounds the waiting: samples run one after another, so two of them at 6 s each follow probes that
// share a single 3 s limit.
constexpr std::size_t kSampled = 2;
constexpr std::string_view kCandidate = "struct DeploySourceCandidate";

using Clock = std::chrono::steady_clock;

Result<std::string> read_url(const json::Value& v) {
  if (!v.is_string()) return err(cmd::invalid_type(v, "a string"));
  return v.get<std::string>();
}

// An explicit null counts the same as a field left out; anything else has to be a string.
Result<std::optional<std::string>> read_sample_url(const json::Value& v) {
  if (v.is_null()) return std::optional<std::string>();
  auto s = read_url(v);
  if (!s) return err(s.error());
  return std::optional<std::string>(std::move(s.value()));
}

// A valid candidate and what the requests use.
struct Source {
  // Points into the caller's candidate list, which therefore has to outlive the source and must
  // not be resized meanwhile.
  const DeploySourceCandidate* candidate;
  std::string url;        // trimmed
  std::string probe_url;  // trimmed sampleUrl, else the trimmed url
};

}  // namespace

Result<DeploySourceCandidate> DeploySourceCandidate::from_arg(const json::Value& v) {
  DeploySourceCandidate c;
  if (v.is_object()) {
    // Every present field is read before a missing one is named, in the
    // record's order, so a wrong type is reported ahead of a missing field.
    auto url = v.find("url");
    auto id = v.find("eventId");
    if (url != v.end()) {
      auto u = read_url(*url);
      if (!u) return err(u.error());
      c.url = std::move(u.value());
    }
    if (id != v.end()) {
      auto e = cmd::decode_integer<std::int64_t>(*id, "i64");
      if (!e) return err(e.error());
      c.event_id = e.value();
    }
    if (auto s = v.find("sampleUrl"); s != v.end()) {
      auto sample = read_sample_url(*s);
      if (!sample) return err(sample.error());
      c.sample_url = std::move(sample.value());
    }
    if (url == v.end()) return err("missing field `url`");
    if (id == v.end()) return err("missing field `eventId`");
    return c;
  }
  // The array form checks its length before any element type, the reverse of the object form:
  // `[5]` is reported for its length, while `{"url": 5}` is reported for the type of `url`.
  if (v.is_array()) {
    if (v.size() < 2)
      return err(
          fmt::format("invalid length {}, expected {} with 3 elements", v.size(), kCandidate));
    if (v.size() > 3) return err("trailing characters");
    auto u = read_url(v[0]);
    if (!u) return err(u.error());
    auto e = cmd::decode_integer<std::int64_t>(v[1], "i64");
    if (!e) return err(e.error());
    c.url = std::move(u.value());
    c.event_id = e.value();
    if (v.size() == 3) {
      auto sample = read_sample_url(v[2]);
      if (!sample) return err(sample.error());
      c.sample_url = std::move(sample.value());
    }
    return c;
  }
  return err(cmd::invalid_type(v, kCandidate));
}

void to_json(json::Record& j, const DeploySourceProbe& p) {
  j = json::Record::object();
  j["url"] = p.url;
  j["sampleUrl"] = p.sample_url;
  j["reachable"] = p.reachable;
  j["latencyMs"] = p.latency_ms;
  // JSON has no number for infinity or NaN, so a speed that is not finite goes out as null.
  j["speedKbps"] = std::isfinite(p.speed_kbps) ? json::Record(p.speed_kbps) : json::Record();
}

void to_json(json::Record& j, const DeploySourceSelection& s) {
  j = json::Record::object();
  j["url"] = s.url;
  j["sampleUrl"] = s.sample_url;
  j["eventId"] = s.event_id;
  j["sourceType"] = s.source_type;
  j["latencyMs"] = s.latency_ms;
  j["speedKbps"] = std::isfinite(s.speed_kbps) ? json::Record(s.speed_kbps) : json::Record();
  // Null unless the `.npmrc` was written; otherwise the path of the file.
  j["npmrcWritten"] = s.npmrc_written ? json::Record(*s.npmrc_written) : json::Record();
  j["probed"] = json::Record::array();
  for (const auto& p : s.probed)
    j["probed"].push_back(json::Record(p));
}

// The result is filled in only when a response head arrives. The outcome of the stream call is
// ignored, because a timeout or connection failure leaves `out` at its defaults: unreachable,
// latency 0.
ProbeResult probe_source_latency(const std::string& probe_url) {
  http::Request request;
  request.url = probe_url;
  request.user_agent = std::string(kUserAgent);
  request.connect_timeout = kProbeLimit;
  request.timeout = kProbeLimit;
  request.headers = source_headers("bytes=0-0");

  ProbeResult out;
  // Taken before the request starts, so the latency includes connection set-up as well as the
  // server's time to answer.
  const auto start = Clock::now();
  (void)http::stream(
      request, [](std::string_view) { return true; }, {},
      [&](const http::Response&) {
        out.reachable = true;
        out.latency_ms = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        return false;  // the head is all a probe wants; the body is never read
      });
  return out;
}

// `std::launch::async` matters here: under the default policy a probe could be deferred until its
// `get()`, and the probes would then run in turn. Each task holds its own copy of the URL.
std::vector<ProbeResult> probe_all_sources(const std::vector<std::string>& probe_urls) {
  std::vector<std::future<ProbeResult>> running;
  running.reserve(probe_urls.size());
  for (const auto& url : probe_urls)
    running.push_back(std::async(std::launch::async, [url] { return probe_source_latency(url); }));
  std::vector<ProbeResult> out;
  out.reserve(running.size());
  // Collecting in launch order keeps result i with URL i, whichever probe ends first. The loop
  // lasts as long as the slowest probe, and `get()` rethrows what a probe threw.
  for (auto& r : running)
    out.push_back(r.get());
  return out;
}

// Latencies of 40, unreachable, 25 and 40 give the order 2, 0, 3: index 1 is left out, and the tie
// at 40 keeps input order.
std::vector<std::size_t> sort_sources_by_latency(const std::vector<ProbeResult>& probes) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < probes.size(); ++i)
    if (probes[i].reachable) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return probes[a].latency_ms < probes[b].latency_ms;
  });
  return order;
}

namespace {

// A source that was not sampled reads as 0, the same as one whose sample moved no data.
// `choose_winner` relies on this to pass over both.
double speed_of(const std::map<std::size_t, double>& speeds, std::size_t i) {
  auto it = speeds.find(i);
  return it == speeds.end() ? 0.0 : it->second;
}

// `sources` and `probes` must have the same length and order, since one index reads both.
std::vector<DeploySourceProbe> log_source_candidate(const std::string& source_type,
                                                    const std::vector<Source>& sources,
                                                    const std::vector<ProbeResult>& probes,
                                                    const std::map<std::size_t, double>& speeds) {
  std::vector<DeploySourceProbe> out;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    DeploySourceProbe p{sources[i].url, sources[i].probe_url, probes[i].reachable,
                        probes[i].latency_ms, speed_of(speeds, i)};
    kNetworkLog.info("[deploy-source] {} 候选: {}, reachable={}, latency={}ms, speed={:.1f}KB/s",
                     source_type, p.sample_url, p.reachable, p.latency_ms, p.speed_kbps);
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace

// With three reachable sources at 20, 30 and 50 ms and speeds {0: 800, 1: 1200}, source 1 wins
// although source 0 answered sooner. If both speeds were 0, the latency order would decide and
// source 0 would win.
std::optional<std::size_t> choose_winner(const std::vector<ProbeResult>& probes,
                                         const std::map<std::size_t, double>& speeds) {
  std::optional<std::size_t> winner;
  double best = 0;
  for (std::size_t i = 0; i < probes.size(); ++i) {
    // The strict comparison against a start of 0 does two things: a speed of 0 cannot win here,
    // and a later source with an equal speed does not replace an earlier one.
    if (probes[i].reachable && speed_of(speeds, i) > best) {
      best = speed_of(speeds, i);
      winner = i;
    }
  }
  if (winner) return winner;
  const auto by_latency = sort_sources_by_latency(probes);
  if (by_latency.empty()) return std::nullopt;
  return by_latency.front();
}

Result<DeploySourceSelection> select_best_deploy_source(
    EventSink& events, const std::string& source_type,
    const std::vector<DeploySourceCandidate>& candidates,
    const std::optional<std::string>& npmrc_path) {
  emit_deploy_log(events,
                  fmt::format("[源择优] 开始 {} 择优，候选数: {}", source_type, candidates.size()));
  std::vector<Source> sources;
  // Skipping blank URLs means that an index into `sources` can differ from the index into
  // `candidates`; the stored pointer is the way back to the event id.
  for (const auto& c : candidates) {
    std::string url(text::trim(c.url));
    if (url.empty()) continue;
    std::string probe_url = url;
    // A sample URL that is blank after trimming is treated as absent, so the source's own URL is
    // probed instead.
    if (c.sample_url) {
      std::string sample(text::trim(*c.sample_url));
      if (!sample.empty()) probe_url = std::move(sample);
    }
    sources.push_back(Source{&c, std::move(url), std::move(probe_url)});
  }
  if (sources.empty())
    return err(fmt::format("没有可用的 {} 部署源候选（含有效 URL 的候选为空）", source_type));

  std::vector<std::string> probe_urls;
  for (const auto& s : sources)
    probe_urls.push_back(s.probe_url);
  const auto probes = probe_all_sources(probe_urls);
  const auto by_latency = sort_sources_by_latency(probes);
  // Leaving here when nothing answered is what guarantees a winner further down.
  if (by_latency.empty())
    return err(fmt::format("所有 {} 部署源候选均不可达（已尝试: {}）", source_type,
                           fmt::join(probe_urls, ", ")));

  std::map<std::size_t, double> speeds;
  for (std::size_t k = 0; k < std::min(kSampled, by_latency.size()); ++k) {
    // `k` is the rank by latency and `i` the position in `sources`; speeds are stored under `i`
    // because the lookups use that index.
    const std::size_t i = by_latency[k];
    http::Request client;
    client.user_agent = std::string(kUserAgent);
    client.connect_timeout = kSampleConnectLimit;
    client.timeout = kSampleLimit;
    // Sampling in sequence keeps the transfers from competing with each other for the same
    // bandwidth.
    speeds[i] = sample_throughput(client, sources[i].probe_url).speed_kbps;
  }

  const auto winner = choose_winner(probes, speeds);
  // Dereferencing is valid because at least one probe was reachable, and `choose_winner` then
  // returns at least the quickest one.
  const Source& win = sources[*winner];
  if (win.url.empty()) return err("命中源缺少有效 URL");

  DeploySourceSelection out;
  out.probed = log_source_candidate(source_type, sources, probes, speeds);
  out.url = win.url;
  // This is the address that was measured, which equals the source URL when the candidate gave no
  // sample URL.
  out.sample_url = win.probe_url;
  out.event_id = win.candidate->event_id;
  out.source_type = source_type;
  out.latency_ms = probes[*winner].latency_ms;
  out.speed_kbps = speed_of(speeds, *winner);
  emit_deploy_log(events, fmt::format("[源择优] 命中 {} 源: url={}, latency={}ms, speed={:.1f}KB/s",
                                      source_type, out.url, out.latency_ms, out.speed_kbps));

  // The write happens only for npm and only with a path given. Its failure is logged and leaves
  // `npmrc_written` empty, so a caller learns of it from that field.
  if (source_type == "npm" && npmrc_path) {
    if (auto written = write_npmrc_registry(*npmrc_path, win.url); written) {
      out.npmrc_written = *npmrc_path;
      emit_deploy_log(events, "[源择优] 已写入 .npmrc: " + *npmrc_path);
    } else {
      emit_deploy_log(events, "[源择优] ⚠️ 写入 .npmrc 失败: " + written.error());
    }
  }
  return out;
}

void register_source_select_commands(cmd::CommandTable& table) {
  // `sampleBytes` is accepted but has no effect; its unnamed handler parameter must stay, as the
  // parameters line up with the argument descriptors in order.
  table.add(
      "select_best_deploy_source", cmd::Mode::Async,
      [](AppHandle& app, const std::string& source_type,
         const std::vector<DeploySourceCandidate>& candidates,
         const std::optional<std::string>& npmrc_path, const std::optional<std::uint64_t>&) {
        return select_best_deploy_source(app, source_type, candidates, npmrc_path);
      },
      cmd::App{}, cmd::Arg<std::string>("sourceType"),
      cmd::Arg<std::vector<DeploySourceCandidate>>("candidates"),
      cmd::Opt<std::string>("npmrcPath"), cmd::Opt<std::uint64_t>("sampleBytes"));
}

}  // namespace tw::commands::deploy
