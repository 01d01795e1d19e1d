#include "commands/deploy/download.h"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "base/deploy_log.h"
#include "base/http.h"
#include "base/log.h"
#include "base/text.h"
#include "commands/deploy/background_digest.h"
#include "commands/deploy/digest.h"
#include "commands/deploy/elapsed.h"
#include "commands/deploy/log_targets.h"
#include "commands/deploy/request.h"
#include "platform/host/files.h"
#include "platform/host/held_temp.h"
#include "platform/host/process.h"

namespace tw::commands::deploy {

namespace fs = std::filesystem;

namespace {

constexpr auto kTransferLimit = std::chrono::seconds(600);
constexpr auto kDownloadProgressInterval = std::chrono::milliseconds(100);
constexpr double kMiB = 1024.0 * 1024.0;

std::atomic<bool> g_download_cancelled{false};

using Clock = std::chrono::steady_clock;

std::string debug_option(const std::optional<std::string>& v) {
  return v ? fmt::format("Some(\"{}\")", *v) : std::string("None");
}

// The part after the last "/", else after the last "\", else the whole text.
std::string file_name_of(const std::string& dest) {
  auto slash = dest.rfind('/');
  if (slash != std::string::npos) return dest.substr(slash + 1);
  auto backslash = dest.rfind('\\');
  if (backslash != std::string::npos) return dest.substr(backslash + 1);
  return dest;
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};

// ".<file name>.<12 hexadecimal digits>.part", for any destination: the
// hidden file a download writes until it is complete.
bool is_part_file(std::string_view name) {
  constexpr std::string_view kSuffix = ".part";
  constexpr std::size_t kDigits = 12;
  if (name.size() < 2 + 1 + kDigits + kSuffix.size() || name[0] != '.') return false;
  const auto prefix = name.substr(0, name.size() - kSuffix.size() - kDigits);
  return prefix.size() >= 3 && prefix.back() == '.' &&
         host::TempPattern{std::string(prefix), std::string(kSuffix)}.matches(name);
}

// The hidden file the bytes go to until the download is complete. It is
// created new (never an existing file or link) and held while the download
// runs; one left by a download that was killed is removed by the next
// download into the same folder.
class PartFile {
 public:
  Status open_beside(const fs::path& dest) {
    const fs::path dir = dest.has_parent_path() ? dest.parent_path() : fs::path(".");
    host::sweep_stale_temps(dir, is_part_file);
    auto held = host::create_held_file(dir, {"." + dest.filename().string() + ".", ".part"}, 0666);
    if (!held) return err(held.error().text);
    file_ = std::move(*held);
    return {};
  }
  Status write(std::string_view chunk) {
    if (auto w = file_.write_all(chunk); !w) return err(w.error().text);
    return {};
  }
  Status commit(const fs::path& dest) {
    if (auto r = file_.rename_to(dest); !r) return err(r.error().text);
    return {};
  }
  void discard() { file_.discard(); }

 private:
  host::HeldTemp file_;
};

// What the callbacks of one transfer learn and decide.
struct Transfer {
  std::optional<http::Response> head;
  std::uint64_t announced = 0;
  std::uint64_t received = 0;
  Clock::time_point accepted_at;
  Clock::time_point last_event;
  bool cancelled = false;
  std::optional<std::string> local_failure;  // directory, file or write error, already logged
  PartFile part;
  // When a digest is to be checked: hashes on its own thread while this one
  // receives and writes, so that the check adds next to nothing to the time.
  std::optional<BackgroundDigest> sha;
};

}  // namespace

void cancel_file_download() {
  g_download_cancelled.exchange(true);
}
void reset_file_download_cancel() {
  g_download_cancelled.exchange(false);
}
bool file_download_cancel_requested() {
  return g_download_cancelled.load();
}

void to_json(json::Record& j, const DeployProgressPayload& p) {
  j = json::Record::object();
  j["step"] = p.step;
  j["percent"] = p.percent;
  j["speed_kbps"] = p.speed_kbps;
}

void emit_progress(EventSink& app, std::uint32_t step, std::uint64_t received,
                   std::uint64_t announced, double elapsed_seconds) {
  DeployProgressPayload p;
  p.step = step;
  p.speed_kbps = elapsed_seconds > 0 ? double(received) / 1024.0 / elapsed_seconds : 0.0;
  p.percent = announced != 0 ? double(received) * 100.0 / double(announced) : 0.0;
  json::Record j = p;
  app.emit(kProgressEvent, json::to_text(j));
}

void to_json(json::Record& j, const DownloadResult& r) {
  j = json::Record::object();
  j["success"] = r.success;
  j["path"] = r.path;
  j["verified"] = r.verified;
}

void to_json(json::Record& j, const LocalFileHashResult& r) {
  j = json::Record::object();
  j["exists"] = r.exists;
  j["hash_match"] = r.hash_match;
  if (r.local_hash)
    j["local_hash"] = *r.local_hash;
  else
    j["local_hash"] = nullptr;
}

Result<DownloadResult> download_with_progress(EventSink& app, const std::string& url,
                                              const std::string& dest_path,
                                              const std::optional<std::string>& sha256,
                                              std::uint32_t step) {
  kNetworkLog.info("[download] 开始下载: url={}, dest={}, sha256={}, step={}", url, dest_path,
                   debug_option(sha256), step);
  emit_deploy_log_i18n(app, "开始下载: " + url, "network.download_starting",
                       json::Value{{"url", url}});

  http::Request request = file_request(url, kTransferLimit);

  const fs::path dest(dest_path);
  Transfer t;
  if (sha256) t.sha.emplace(HexDigest::sha256());

  auto on_head = [&](const http::Response& head) {
    t.head = head;
    if (!head.success()) return false;  // the body of an error answer is not wanted
    t.announced = announced_length(head);
    kNetworkLog.info("[download] 响应成功: status={}, content_length={}", head.status_text(),
                     t.announced);
    t.accepted_at = Clock::now();
    if (dest.has_parent_path()) {
      std::error_code ec;
      fs::create_directories(dest.parent_path(), ec);
      if (ec) {
        auto text = host::os_error_text(ec.value());
        kNetworkLog.error("[download] 创建目录失败: parent=\"{}\", error={}",
                          dest.parent_path().string(), text);
        t.local_failure = text;
        return false;
      }
    }
    if (auto opened = t.part.open_beside(dest); !opened) {
      kNetworkLog.error("[download] 创建文件失败: dest={}, error={}", dest_path, opened.error());
      t.local_failure = opened.error();
      return false;
    }
    t.last_event = Clock::now();
    return true;
  };

  auto on_chunk = [&](std::string_view chunk) {
    if (g_download_cancelled.load()) {
      t.cancelled = true;
      return false;
    }
    if (auto w = t.part.write(chunk); !w) {
      kNetworkLog.error("[download] 写文件失败: dest={}, downloaded={}, error={}", dest_path,
                        t.received, w.error());
      t.local_failure = w.error();
      return false;
    }
    if (t.sha) t.sha->update(chunk);
    t.received += chunk.size();
    const auto now = Clock::now();
    if (now - t.last_event >= kDownloadProgressInterval) {
      emit_progress(app, step, t.received, t.announced,
                    std::chrono::duration<double>(now - t.accepted_at).count());
      t.last_event = now;
    }
    return true;
  };

  // A cancel must also reach a transfer whose server stopped sending: the
  // client polls this even when no chunk arrives. Only an accepted answer can
  // be cancelled; an error answer is reported as such, whatever the flag says.
  auto accepted = [&] { return t.head.has_value() && t.head->success(); };
  request.cancel_requested =
      http::cancel_when_stalled([&] { return accepted() && g_download_cancelled.load(); });
  auto outcome = http::stream(request, on_chunk, {}, on_head);
  if (t.head && !t.head->success()) {
    kNetworkLog.error("[download] HTTP 错误: url={}, status={}", url, t.head->status_text());
    return err("HTTP error: " + t.head->status_text());
  }
  // The flag is read before each item of the body: a chunk (above), or a read
  // error, the stalled transfer's cancel included. The end of the body is no
  // item: an empty body, or a cancel after the last chunk, ends as a download.
  if (!outcome && !t.local_failure && accepted() && g_download_cancelled.load()) t.cancelled = true;

  if (t.cancelled) {
    kNetworkLog.info("[download] 下载被取消: url={}, downloaded={}/{}", url, t.received,
                     t.announced);
    t.part.discard();
    return err(kCancelledText);
  }
  if (t.local_failure) {
    t.part.discard();
    return err(*t.local_failure);
  }
  if (!outcome) {
    if (!t.head) {
      kNetworkLog.error("[download] 连接失败: url={}, error={}", url, outcome.error().message);
      return err("Connection failed: " + outcome.error().message);
    }
    // A broken body leaves nothing behind: a partial file would pass for a
    // whole one to whoever looks at the folder next.
    kNetworkLog.error("[download] 读取数据块失败: url={}, downloaded={}, error={}", url, t.received,
                      outcome.error().message);
    t.part.discard();
    return err(outcome.error().message);
  }
  if (!t.head) {
    // Only a server that sent no head at all gets here; treat it like one
    // whose head the callback saw, so the checks above still apply.
    if (!outcome->success()) {
      kNetworkLog.error("[download] HTTP 错误: url={}, status={}", url, outcome->status_text());
      return err("HTTP error: " + outcome->status_text());
    }
    if (!on_head(*outcome)) {
      t.part.discard();
      return err(t.local_failure.value_or("HTTP error: " + outcome->status_text()));
    }
  }
  if (sha256) {
    const std::string actual = t.sha->hex();
    if (actual == text::ascii_lower(*sha256)) {
      kNetworkLog.info("[download] SHA256 校验通过: dest={}", dest_path);
      emit_deploy_log_i18n(app, "SHA256 校验通过 ✅", "network.sha256_pass");
    } else {
      kNetworkLog.error("[download] SHA256 校验失败: dest={}, expected={}, actual={}", dest_path,
                        *sha256, actual);
      const std::string line = "SHA256 校验失败 ❌ 期望: " + *sha256 + " 实际: " + actual;
      emit_deploy_log_i18n(app, line, "network.sha256_fail",
                           json::Value{{"expected", *sha256}, {"actual", actual}});
      // A file that is not what was asked for is never handed on.
      t.part.discard();
      return err(line);
    }
  }

  if (auto moved = t.part.commit(dest); !moved) {
    kNetworkLog.error("[download] 写文件失败: dest={}, downloaded={}, error={}", dest_path,
                      t.received, moved.error());
    t.part.discard();
    return err(moved.error());
  }

  // No closing progress event: the front end learns the end from the reply
  // and the summary lines below.

  const double elapsed = seconds_since(t.accepted_at);
  const double size_mb = double(t.received) / kMiB;
  const double average = elapsed > 0 ? size_mb / elapsed : 0.0;
  const std::string size_text = fmt::format("{:.1f}", size_mb);
  const std::string avg_text = fmt::format("{:.2f}", average);
  emit_deploy_log_i18n(
      app, fmt::format("文件已保存: {} ({} MB, 平均 {} MB/s)", dest_path, size_text, avg_text),
      "network.download_saved",
      json::Value{{"path", dest_path}, {"size_mb", size_text}, {"avg_speed", avg_text}});
  emit_deploy_log(app, fmt::format("⏱️ [下载] {} → {:.1f}s ({} MB, {} MB/s)",
                                   file_name_of(dest_path), elapsed, size_text, avg_text));
  kNetworkLog.info(
      "[download] 下载完成: dest={}, size={}MB, elapsed={:.1f}s, speed={}MB/s, verified={}",
      dest_path, size_text, elapsed, avg_text, true);
  return DownloadResult{true, dest_path, true};
}

Result<LocalFileHashResult> sha256_file(const std::string& file_path, const std::string& expected) {
  std::error_code ec;
  auto st = fs::status(file_path, ec);
  if (ec || !fs::exists(st)) return LocalFileHashResult{false, false, std::nullopt};
  // Only a regular file is read: a folder, a pipe (whose open would wait for
  // a writer) or a device (/dev/zero never ends) is refused at the open.
  auto fd = host::open_regular_file(file_path);
  if (!fd) return err("Failed to open file: " + fd.error().text);
  std::unique_ptr<std::FILE, FileCloser> file(::fdopen(*fd, "rb"));
  if (!file) {
    const int why = errno;
    ::close(*fd);
    return err("Failed to open file: " + host::os_error_text(why));
  }
  HexDigest sha = HexDigest::sha256();
  std::string buffer(65536, '\0');
  while (true) {
    std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (got > 0) sha.update(std::string_view(buffer.data(), got));
    if (got < buffer.size()) {
      if (std::ferror(file.get())) return err("Failed to read file: " + host::os_error_text(errno));
      break;
    }
  }
  std::string hex = sha.hex();
  return LocalFileHashResult{true, hex == text::ascii_lower(expected), hex};
}

void register_download_commands(cmd::CommandTable& table) {
  using cmd::App;
  using cmd::Arg;
  using cmd::Mode;
  using cmd::Opt;
  table.add("reset_file_download_cancel", Mode::Sync, [] { reset_file_download_cancel(); });
  table.add("cancel_file_download", Mode::Sync, [] { cancel_file_download(); });
  table.add(
      "download_to_file", Mode::Async,
      [](AppHandle& app, const std::string& url, const std::string& dest,
         const std::optional<std::string>& sha256,
         std::uint32_t step) { return download_with_progress(app, url, dest, sha256, step); },
      App{}, Arg<std::string>("url"), Arg<std::string>("destPath"), Opt<std::string>("sha256"),
      Arg<std::uint32_t>("step"));
  table.add(
      "verify_local_file_hash", Mode::Async,
      [](const std::string& path, const std::string& expected) {
        return sha256_file(path, expected);
      },
      Arg<std::string>("filePath"), Arg<std::string>("expectedSha256"));
}

}  // namespace tw::commands::deploy
