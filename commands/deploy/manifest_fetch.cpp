// `fetch_cdn_manifest` and `download_no_save`: network calls that write no file.
#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <string>

#include "base/deploy_log.h"
#include "base/http.h"
#include "base/log.h"
#include "base/text.h"
#include "commands/deploy/download.h"
#include "commands/deploy/log_targets.h"
#include "commands/deploy/manifest.h"
#include "commands/deploy/request.h"

namespace tw::commands::deploy {

namespace {

constexpr auto kManifestLimit = std::chrono::seconds(15);
// The manifest is held whole in memory; a real one is a few kilobytes.
constexpr std::size_t kManifestBodyLimit = 16 * 1024 * 1024;
// Handed to the request as its own time limit. The caller's `max_duration_secs` is a separate end
// that counts as success.
constexpr auto kNoSaveLimit = std::chrono::seconds(600);
// At most about ten progress events a second, however small the chunks are.
constexpr auto kManifestProgressInterval = std::chrono::milliseconds(100);
using Clock = std::chrono::steady_clock;

Result<std::string> fetch_cdn_manifest(const std::string& url) {
  kNetworkLog.info("[download] fetch_cdn_manifest: url={}", url);
  http::Request request;
  request.url = url;
  request.user_agent = std::string(kUserAgent);
  request.timeout = kManifestLimit;
  request.max_redirects = 10;

  auto fetched = http::fetch_head_first(
      request, [](const http::Response& h) { return h.success(); },  // no error bodies
      kManifestBodyLimit);
  const auto& head = fetched.head;
  // The status is judged before the error: a refused body may come with an error as well, and a
  // 404 has to read as its status, not as a broken transfer.
  if (head && !head->success()) {
    kNetworkLog.error("[download] fetch_cdn_manifest HTTP 错误: url={}, status={}", url,
                      head->status_text());
    return err("HTTP " + head->status_text());
  }
  if (fetched.error) {
    // Without a head no response came; with one, only reading the body failed.
    if (!head) {
      kNetworkLog.error("[download] fetch_cdn_manifest 请求失败: url={}, error={}", url,
                        fetched.error->message);
      return err("Request failed: " + fetched.error->message);
    }
    kNetworkLog.error("[download] fetch_cdn_manifest 读取响应失败: url={}, error={}", url,
                      fetched.error->message);
    return err("Failed to read response: " + fetched.error->message);
  }
  std::string text = http::body_text(*head, fetched.body);
  kNetworkLog.info("[download] fetch_cdn_manifest 成功: url={}, body_len={}", url, text.size());
  return text;
}

// Downloads a file just to measure it: chunks are counted in `received` and dropped while progress
// events go to `app`. Reaching `max_duration_secs` is a normal end and returns success.
Status download_no_save(EventSink& app, const std::string& url, std::uint32_t step,
                        std::optional<std::uint64_t> max_duration_secs) {
  const http::Request request = file_request(url, kNoSaveLimit);

  std::optional<http::Response> head;
  std::uint64_t announced = 0;
  std::uint64_t received = 0;
  Clock::time_point started = Clock::now();
  Clock::time_point last_event = started;
  bool limit_reached = false;

  auto on_head = [&](const http::Response& h) {
    head = h;
    // Gives up the body of a failed answer; the head saved above lets the code after the transfer
    // report the status.
    if (!h.success()) return false;
    announced = announced_length(h);
    // The clock starts again at the headers, so connecting counts neither towards the elapsed
    // seconds nor towards the caller's limit.
    started = last_event = Clock::now();
    return true;
  };
  auto on_chunk = [&](std::string_view chunk) {
    // Counted before the limit is checked, so the chunk that crosses it is part of the total.
    received += chunk.size();
    const auto now = Clock::now();
    // Checked when a chunk arrives: with 10, the first chunk at 10 s or later ends the transfer;
    // with 0, the very first one does.
    if (max_duration_secs &&
        now - started >= std::chrono::duration<double>(double(*max_duration_secs))) {
      limit_reached = true;  // ends the transfer as if the body had ended
      return false;
    }
    if (now - last_event >= kManifestProgressInterval) {
      emit_progress(app, step, received, announced,
                    std::chrono::duration<double>(now - started).count());
      last_event = now;
    }
    return true;
  };
  auto outcome = http::stream(request, on_chunk, {}, on_head);
  if (head && !head->success()) return err("HTTP error: " + head->status_text());
  // A stop at the caller's limit may show up as an error in `outcome`; the flag tells it from a
  // real failure.
  if (!outcome && !limit_reached) {
    if (!head) return err("Connection failed: " + outcome.error().message);
    return err(outcome.error().message);
  }
  // The unit is 1024 * 1024 bytes: 5,242,880 received bytes give "5.00".
  const auto size_mb = fmt::format("{:.2f}", double(received) / (1024.0 * 1024.0));
  emit_deploy_log_i18n(app, "下载完成（不落盘），共 " + size_mb + " MB",
                       "network.download_complete_mem", json::Value{{"size_mb", size_mb}});
  return {};
}

}  // namespace

void register_manifest_commands(cmd::CommandTable& table) {
  table.add("fetch_cdn_manifest", cmd::Mode::Async, fetch_cdn_manifest,
            cmd::Arg<std::string>("url"));
  // A call without `maxDurationSecs` passes an empty optional, which skips the limit check.
  table.add(
      "download_no_save", cmd::Mode::Async,
      [](AppHandle& app, const std::string& url, std::uint32_t step,
         std::optional<std::uint64_t> max_secs) {
        return download_no_save(app, url, step, max_secs);
      },
      cmd::App{}, cmd::Arg<std::string>("url"), cmd::Arg<std::uint32_t>("step"),
      cmd::Opt<std::uint64_t>("maxDurationSecs"));
}

}  // namespace tw::commands::deploy
