#pragma once
// What the Gateway command tests share: the deploy:log lines of a run, free
// ports, and the clean-up of Gateways a test started.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "commands/gateway/start.h"
#include "platform/host/process.h"
#include "platform/host/process_info.h"
#include "tests/fakes/recording.h"
#include "tests/sdk/sdk_test_support.h"

namespace tw::commands::gateway::testing {

using namespace std::chrono_literals;
using sdk::testing::PlatformHome;

struct Line {
  std::string text;
  std::optional<std::string> key;  // nullopt: a plain line
  json::Value params;
};

inline std::vector<Line> lines_of(const fakes::RecordingApp& app) {
  std::vector<Line> out;
  for (const auto& p : app.payloads("deploy:log")) {
    auto j = json::Value::parse(p);
    Line l{j.at("line"), std::nullopt, j.value("i18n_params", json::Value())};
    if (j.contains("i18n_key")) l.key = j["i18n_key"].get<std::string>();
    out.push_back(std::move(l));
  }
  return out;
}

inline std::vector<std::string> keys_of(const fakes::RecordingApp& app) {
  std::vector<std::string> out;
  for (const auto& l : lines_of(app))
    if (l.key) out.push_back(*l.key);
  return out;
}

inline std::vector<std::string> plain_lines_of(const fakes::RecordingApp& app) {
  std::vector<std::string> out;
  for (const auto& l : lines_of(app))
    if (!l.key) out.push_back(l.text);
  return out;
}

// A listening socket of this process on 127.0.0.1 that never answers.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~SilentListener() { close(); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A port nothing listens on right now.
inline std::uint16_t free_port() {
  SilentListener l;
  return l.port();
}

inline void set_port(const PlatformHome& home, std::uint16_t port) {
  sdk::testing::write_text(home.config_file(),
                           json::to_text(json::Value{{"gateway", {{"port", port}}}}));
}

// Ends the Gateways a test started, also when it fails half-way.
class GatewayReaper {
 public:
  void add(std::uint32_t pid) { pids_.push_back(pid); }
  ~GatewayReaper() {
    for (auto pid : pids_)
      host::kill_process(pid);
  }

 private:
  std::vector<std::uint32_t> pids_;
};

// Short waits.
inline GatewayOptions fast_options(std::chrono::milliseconds each_wait = 300ms) {
  GatewayOptions o;
  o.readiness_waits = std::vector<std::chrono::milliseconds>(7, each_wait);
  o.probe_limit = 2s;
  o.stop_settle = 200ms;
  o.port_probe_limit = 1s;
  o.restart_pause = 10ms;
  return o;
}

// A process of the installation in `home` (Node.js running a `tidewick.mjs`
// inside its tools folder) that listens on 127.0.0.1 at a free port:
// "silent" never answers, "http" answers 404 to everything, "shared" also
// hands the listening socket to a `sleep` child (not the installation's),
// so that the port stays open after the listener itself has ended.
class InstallationListener {
 public:
  InstallationListener(const PlatformHome& home, const std::string& mode) {
    const auto script = home.tools() / "listener" / "tidewick.mjs";
    sdk::testing::write_text(
        script,
        "import net from 'node:net';\n"
        "import http from 'node:http';\n"
        "import { spawn } from 'node:child_process';\n"
        "import fs from 'node:fs';\n"
        "const [mode, file] = process.argv.slice(2);\n"
        "const server = mode === 'http'\n"
        "  ? http.createServer((q, r) => { r.statusCode = 404; r.end('not the Gateway'); })\n"
        "  : net.createServer(() => {});\n"
        "server.listen(0, '127.0.0.1', () => {\n"
        "  let sharer = 0;\n"
        "  if (mode === 'shared') sharer = spawn('sleep', ['300'], {stdio: ['ignore', "
        "'ignore', 'ignore', server._handle.fd], detached: true}).pid;\n"
        "  fs.writeFileSync(file, `${server.address().port} ${sharer}`);\n"
        "});\n");
    const auto ready = home.home() / ("listener-" + mode);
    std::filesystem::remove(ready);
    host::SpawnRequest r;
    r.program = sdk::testing::machine_node().string();
    r.args = {script.string(), mode, ready.string()};
    r.stdout_mode = host::Stdio::Null;
    r.stderr_mode = host::Stdio::Null;
    auto child = host::ChildProcess::spawn(r);
    if (!child) throw std::runtime_error(child.error());
    child_.emplace(std::move(*child));
    for (int i = 0; i < 400 && !std::filesystem::exists(ready); ++i)
      std::this_thread::sleep_for(25ms);
    std::istringstream in(sdk::testing::slurp(ready));
    in >> port_ >> sharer_;
  }
  ~InstallationListener() {
    if (sharer_ > 0) ::kill(static_cast<pid_t>(sharer_), SIGKILL);
    child_->kill_tree();
    (void)child_->wait();
  }
  std::uint16_t port() const { return port_; }
  std::uint32_t pid() const { return static_cast<std::uint32_t>(child_->pid()); }
  bool alive() { return child_->try_wait().value() == std::nullopt; }

 private:
  std::optional<host::ChildProcess> child_;
  std::uint16_t port_ = 0;
  std::uint32_t sharer_ = 0;
};

}  // namespace tw::commands::gateway::testing
