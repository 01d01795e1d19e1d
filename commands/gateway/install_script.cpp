/*
 * Fetches an install script, checks it against an optional digest and runs it with the caller's
 * flags. The script type picks a shell or a PowerShell branch, and both keep the same order:
 * address check, size-limited download into memory, digest check, write into a private temporary
 * folder, run as a hidden child. Each failed step returns its own error at once, so nothing is
 * written or started before the checks have passed. Both branches end in one shared step that
 * turns the captured output into progress lines and the exit result into the answer.
 */
#include "commands/gateway/install_script.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <filesystem>
#include <optional>

#include "base/bounded.h"
#include "base/deploy_log.h"
#include "base/http.h"
#include "base/json.h"
#include "base/text.h"
#include "commands/gateway/output.h"
#include "commands/tidewick_sdk/hidden_child.h"
#include "config/edition.h"
#include "platform/host/atomic_file.h"
#include "platform/host/private_temp.h"
#include "platform/host/process.h"

namespace tw::commands::gateway {

namespace fs = std::filesystem;

namespace {

// A download that delivers nothing for this long is dead.
constexpr int kStallSeconds = 60;
// Bounds only the connection setup. A download that keeps moving has no total time limit here,
// just the stall window above and the size limit below.
constexpr int kConnectSeconds = 30;
// A real install script is some tens of kilobytes; more is never held.
constexpr std::size_t kScriptLimit = 4 * 1024 * 1024;

bool is_https(const std::string& url) {
  return text::ascii_lower(url).rfind("https://", 0) == 0;
}

// Gives lowercase hex, 64 characters for SHA-256, or an empty string when the digest fails. An
// empty string cannot equal a non-empty pin, so a pinned script is then refused.
std::string sha256_hex(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_sha256(), nullptr) != 1) return {};
  std::string out;
  // Two digits per byte keep leading zeros: the byte 10 becomes "0a", not "a".
  for (unsigned int i = 0; i < n; ++i)
    out += fmt::format("{:02x}", md[i]);
  return out;
}

// Empty when the script may run; else why not. With no pin every script
// runs; its digest is logged either way.
std::string pin_mismatch(std::string_view name, std::string_view bytes, const std::string& pin) {
  std::string digest = sha256_hex(bytes);
  kCliLog.info("[cli] run_install_script: {} sha256={}", name, digest);
  // The pin is lowercased because the digest is lowercase hex; a pin written in capitals still
  // matches.
  if (pin.empty() || text::ascii_lower(pin) == digest) return {};
  return fmt::format("SHA-256 不匹配 (期望 {}, 实际 {})", text::ascii_lower(pin), digest);
}

// Used for curl, bash and pwsh alike, so all three get the same PATH; when none can be determined,
// an empty one is handed on.
host::SpawnRequest program_request(std::string program, std::vector<std::string> args) {
  host::SpawnRequest r;
  r.program = std::move(program);
  r.args = std::move(args);
  r.env = host::environment_with_path(host::process_path().value_or(""));
  return r;
}

// Trimming serves only the blank test; the line itself goes out with its indentation.
void emit_lines(EventSink& app, const std::string& text) {
  for (const auto& line : text::split_lines(text))
    if (!text::trim(line).empty()) emit_output_line(app, line);
}

// Shows the whole of stdout before stderr, so the order in which the script mixed the two is not
// kept. The lines go out for a failed run too, before the verdict.
Result<bool> report(EventSink& app, const sdk::CapturedOutput& run) {
  emit_lines(app, run.stdout_text);
  emit_lines(app, run.stderr_text);
  if (run.success) {
    emit_deploy_log_i18n(app, "官方安装脚本执行成功 ✅", "cli.install_script_success");
    return true;
  }
  // Trimmed first, then cleaned: blanks that stand between escape codes stay.
  std::string error = text::strip_ansi(text::trim(run.stderr_text));
  emit_deploy_log_i18n(app, "安装脚本执行失败: " + error, "cli.install_script_failed",
                       json::Value{{"error", error}});
  return err("Install script failed: " + error);
}

// The shell script: curl writes it to our private folder's file, bash runs it.
Result<bool> run_shell_script(EventSink& app, const std::vector<std::string>& flags,
                              const InstallScriptSource& source) {
  const std::string url = source.site_url + "/install.sh";
  if (!acceptable_script_url(url))
    return err("Failed to download install script: 只允许 HTTPS 地址: " + url);

  auto curl = host::ChildProcess::spawn([&] {
    // -f turns an HTTP error status into a failed exit, so an error page is not taken for the
    // script. -L follows redirects, and --proto-redir restricts those hops to https even when the
    // first address is local http. The two speed options end a transfer that stays under 1 byte
    // per second for 60 seconds.
    auto r = program_request(
        "curl", {"-fsSL", "--proto", is_https(url) ? "=https" : "=http", "--proto-redir", "=https",
                 "--connect-timeout", std::to_string(kConnectSeconds), "--speed-limit", "1",
                 "--speed-time", std::to_string(kStallSeconds), url});
    r.stdout_mode = host::Stdio::Pipe;
    r.stderr_mode = host::Stdio::Pipe;
    return r;
  }());
  if (!curl) return err("curl failed: " + curl.error());
  BoundedBuffer received(kScriptLimit);
  auto seen = curl->communicate(
      [&](std::string_view b) {
        // A refused append means the limit is passed; killing curl stops the transfer instead of
        // reading the rest for nothing.
        if (!received.append(b)) curl->kill_tree();
      },
      {});
  // Tested before the exit status: a curl killed for size also ends without success and would
  // otherwise get the less telling message below.
  if (received.overflowed())
    return err("Failed to download install script: " + too_large_text(kScriptLimit));
  if (!(seen.status && seen.status->success())) return err("Failed to download install script");
  const std::string script = received.take();
  if (auto why = pin_mismatch("install.sh", script, source.sh_sha256); !why.empty())
    return err("Failed to download install script: " + why);

  // Held for the run and removed with `folder` afterwards.
  auto folder = host::make_private_temp_dir("tidewick_install-");
  if (!folder) return err("Failed to write temp script: " + folder.error().text);
  const fs::path file = folder->path() / "tidewick_install.sh";
  // Writes the same string that was hashed. Owner read and write is enough, since bash reads the
  // file as an argument and needs no execute bit.
  if (auto w = host::write_file_atomic(file, script, fs::perms(0600)); !w)
    return err("Failed to write temp script: " + w.error());

  // The file comes before the flags, so bash hands them to the script as $1, $2 and so on instead
  // of reading them as its own options.
  std::vector<std::string> args = {file.string()};
  args.insert(args.end(), flags.begin(), flags.end());
  auto run = sdk::spawn_hidden_capture(program_request("bash", std::move(args)));
  if (!run) return err("bash execution failed: " + run.error());
  return report(app, *run);
}

// The PowerShell script: fetched with our HTTP client, run by PowerShell
// ("pwsh", the PowerShell of this system, found through PATH).
Result<bool> run_powershell_script(EventSink& app, const std::vector<std::string>& flags,
                                   const InstallScriptSource& source) {
  emit_deploy_log_i18n(app, "正在下载安装脚本...", "cli.install_script_downloading");
  const std::string url = source.site_url + "/install.ps1";
  if (!acceptable_script_url(url)) return err("下载安装脚本失败: 只允许 HTTPS 地址: " + url);

  http::Request request;
  request.url = url;
  request.connect_timeout = std::chrono::seconds(kConnectSeconds);
  request.stall_window = std::chrono::seconds(kStallSeconds);
  // The answer's head decides first; a body that breaks off after a good head
  // is a failed read, not a failed request.
  auto fetched = http::fetch_head_first(
      request, [](const http::Response& h) { return h.success(); },  // no error bodies
      kScriptLimit);
  const auto& head = fetched.head;
  const std::string& body = fetched.body;
  // The order of these tests picks the message: a bad status first, then a request that got no
  // head, then a body over the limit, and last a body that broke off after a good head.
  if (head && !head->success()) return err("下载安装脚本失败: HTTP " + head->status_text());
  if (fetched.error && !head) return err("下载安装脚本失败: " + fetched.error->message);
  if (fetched.body_cut) return err("读取安装脚本内容失败: " + too_large_text(kScriptLimit));
  if (fetched.error) return err("读取安装脚本内容失败: " + fetched.error->message);
  // Checks the address the answer reports, which redirects can make different from the one
  // requested. It comes after the download but before anything is written or run.
  if (!acceptable_script_url(head->effective_url))
    return err("下载安装脚本失败: 只允许 HTTPS 地址: " + head->effective_url);
  // The pin covers the body as received, so this must come before body_text makes the text that is
  // written to the file.
  if (auto why = pin_mismatch("install.ps1", body, source.ps1_sha256); !why.empty())
    return err("下载安装脚本失败: " + why);
  const std::string script = http::body_text(*head, body);

  // Held for the run and removed with `folder` afterwards.
  auto folder = host::make_private_temp_dir("tidewick_install-");
  if (!folder) return err("写入临时脚本失败: " + folder.error().text);
  const fs::path file = folder->path() / "tidewick_install.ps1";
  if (auto w = host::write_file_atomic(file, script, fs::perms(0600)); !w)
    return err("写入临时脚本失败: " + w.error());

  // Bypass lifts the execution policy for this one process, as a stricter policy could refuse a
  // script file. -File must be the last of PowerShell's own options, because what follows the path
  // goes to the script.
  std::vector<std::string> args = {"-ExecutionPolicy", "Bypass", "-File", file.string()};
  args.insert(args.end(), flags.begin(), flags.end());
  auto run = sdk::spawn_hidden_capture(program_request("pwsh", std::move(args)));
  if (!run) return err("PowerShell execution failed: " + run.error());
  return report(app, *run);
}

}  // namespace

InstallScriptSource InstallScriptSource::from_edition() {
  return {std::string(edition::kPlatformSiteUrl), std::string(edition::kInstallShSha256),
          std::string(edition::kInstallPs1Sha256)};
}

bool acceptable_script_url(const std::string& url) {
  if (is_https(url)) return true;
  const std::string l = text::ascii_lower(url);
  constexpr std::string_view kHttp = "http://";
  if (l.rfind(kHttp, 0) != 0) return false;
  std::string authority =
      l.substr(kHttp.size(), l.find_first_of("/?#", kHttp.size()) - kHttp.size());
  // Without this, "localhost:80@other" would be cut at its colon and pass as localhost, although
  // the host it names is "other".
  if (authority.find('@') != std::string::npos) return false;
  std::string host = authority;
  // Handled before the cut at the first colon, since this address has colons of its own. Only the
  // end or a port may follow the bracket.
  if (host.rfind("[::1]", 0) == 0) return host == "[::1]" || host.rfind("[::1]:", 0) == 0;
  host = host.substr(0, host.find(':'));
  return host == "127.0.0.1" || host == "localhost";
}

Result<bool> run_install_script(EventSink& app, const std::string& script_type,
                                const std::vector<std::string>& flags,
                                const InstallScriptSource& source) {
  emit_deploy_log_i18n(app, "正在执行官方安装脚本 (" + script_type + ")",
                       "cli.install_script_running", json::Value{{"scriptType", script_type}});
  // The type is compared exactly: "PS1" ends in the error below, after the running message has
  // already gone out.
  if (script_type == "sh") return run_shell_script(app, flags, source);
  if (script_type == "ps1") return run_powershell_script(app, flags, source);
  return err("Unsupported script type: " + script_type);
}

}  // namespace tw::commands::gateway
