/*
 * Takes two snapshots and gives them their JSON form. The Gateway report joins an HTTP probe with
 * a lookup of the port's holder: either one is enough for "running", but a foreign holder
 * overrules the probe. The machine report reads processor, memory and disk one after another, and
 * a reading that is not available leaves zeros without holding up the rest.
 */
#include "commands/gateway/status.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "base/deploy_log.h"
#include "base/runtime.h"
#include "commands/tidewick_sdk/gateway_settings.h"
#include "commands/tidewick_sdk/own_processes.h"
#include "platform/host/environment.h"
#include "platform/host/process_info.h"
#include "platform/host/system_info.h"

namespace tw::commands::gateway {

namespace {

// Log form only: a present 42 becomes "Some(42)", an absent value "None".
template <typename T>
std::string option_text(const std::optional<T>& v) {
  return v ? fmt::format("Some({})", *v) : std::string("None");
}

template <typename T>
json::Record or_null(const std::optional<T>& v) {
  return v ? json::Record(*v) : json::Record(nullptr);
}

}  // namespace

void to_json(json::Record& j, const GatewayStatus& s) {
  j = json::Record::object();
  j["running"] = s.running;
  j["http_ok"] = s.http_ok;
  j["port"] = s.port;
  j["pid"] = or_null(s.pid);
  j["uptime_seconds"] = or_null(s.uptime_seconds);
}

void to_json(json::Record& j, const SystemResources& r) {
  j = json::Record::object();
  // JSON has no number for NaN or infinity, so such a value has to leave as null.
  j["cpu_usage"] = std::isfinite(r.cpu_usage) ? json::Record(r.cpu_usage) : json::Record(nullptr);
  j["memory_used_bytes"] = r.memory_used_bytes;
  j["memory_total_bytes"] = r.memory_total_bytes;
  j["disk_used_bytes"] = r.disk_used_bytes;
  j["disk_total_bytes"] = r.disk_total_bytes;
}

GatewayStatus check_gateway_status(EventSink& app, std::chrono::milliseconds probe_limit) {
  emit_deploy_log_i18n(app, "正在检查 Gateway 状态...", "cli.gateway_checking_status");
  GatewayStatus s;
  s.port = sdk::get_gateway_port();
  // The probe and the lookup below look at two different moments. A Gateway that starts or ends in
  // between can show an answer without a pid, or a pid without an answer.
  s.http_ok = check_gateway_http(s.port, probe_limit);
  const auto holder = sdk::port_holder(s.port, sdk::own_tools_dir());
  if (holder && !holder->own) {
    // Whatever answers there, it is not the Gateway.
    kCliLog.info("[gateway-status] port={}, http_ok={}, pid=None", s.port, s.http_ok);
    kCliLog.warn("[gateway-status] {}，Gateway 未运行", sdk::foreign_port_text(s.port, *holder));
    // `running`, `pid` and `uptime_seconds` still have their defaults here, so the report carries
    // the port and nothing else.
    s.http_ok = false;
    return s;
  }
  if (holder) s.pid = holder->process.pid;
  kCliLog.info("[gateway-status] port={}, http_ok={}, pid={}", s.port, s.http_ok,
               option_text(s.pid));
  // A busy Gateway with pid 4321 and a timed-out probe gives running=true, http_ok=false. An
  // answer with no holder found gives running=true with a null pid.
  s.running = s.http_ok || s.pid.has_value();
  if (!s.http_ok && s.pid)
    kCliLog.warn(
        "[gateway-status] HTTP 检查失败但进程 PID={} 存在，视为运行中（可能正在初始化或繁忙）",
        *s.pid);
  if (s.pid) {
    s.uptime_seconds = host::process_uptime_secs(*s.pid);
    kCliLog.info("[gateway-status] pid={}, uptime_secs={}", *s.pid, option_text(s.uptime_seconds));
  }
  return s;
}

double sample_cpu_usage(std::chrono::milliseconds interval) {
  // Usage is the difference between two readings, so the sleep has to lie between them; the
  // calling thread is blocked for the whole interval.
  auto before = host::read_cpu_times();
  std::this_thread::sleep_for(interval);
  auto after = host::read_cpu_times();
  auto usage = host::cpu_usage_between(before, after);
  double sum = 0;
  for (double u : usage)
    sum += u;
  // Readings of 20, 40, 60 and 80 give 200 / 4 = 50. With no processors listed the divisor is 1,
  // which gives 0 instead of 0/0.
  double mean = sum / static_cast<double>(usage.empty() ? 1 : usage.size());
  // With the arguments in this order a NaN passes through both calls, because comparisons with NaN
  // are false; to_json then writes it as null.
  return std::min(std::max(mean, 0.0), 100.0);
}

SystemResources get_system_resources() {
  SystemResources r;
  try {
    // get() waits for the sample, so the caller is still held for its 200 ms. An exception on the
    // way ends as 0, and memory and disk are read all the same.
    r.cpu_usage = Runtime::shared().run_blocking([] { return sample_cpu_usage(); }).get();
  } catch (...) {
    r.cpu_usage = 0;
  }
  if (auto m = host::read_memory_status()) {
    r.memory_total_bytes = m->total_bytes;
    r.memory_used_bytes = m->total_bytes - m->available_bytes;
  }
  if (auto home = host::home_dir()) {
    if (auto d = host::disk_space_of(*home)) {
      r.disk_total_bytes = d->total_bytes;
      // The values are unsigned: free space above the total would wrap to a huge number, so that
      // case reports 0.
      r.disk_used_bytes = d->total_bytes > d->free_bytes ? d->total_bytes - d->free_bytes : 0;
    }
  }
  return r;
}

}  // namespace tw::commands::gateway
