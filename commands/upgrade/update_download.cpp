/*
 * Downloads the setup program into the update folder and keeps a record of each file that passed
 * its checks. download_update clears the cancel flag and the old record, checks the target path
 * and the address, then streams the body: the head callback decides whether a file is opened at
 * all, and the chunk callback writes, hashes and reports progress. Both leave their reason for
 * stopping in local state, which is read before the transport's own outcome. The MD5 comes next,
 * then the signature if a key is set, and only then is the record stored under the path.
 */
#include "commands/upgrade/update_download.h"

#include <fmt/format.h>

#include <atomic>
#include <charconv>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "base/http.h"
#include "base/text.h"
#include "commands/deploy/digest.h"
#include "platform/host/environment.h"
#include "platform/host/files.h"

namespace tw::commands::upgrade {

namespace fs = std::filesystem;
using K = UpdateError::Kind;
using Clock = std::chrono::steady_clock;

namespace {

// One flag for the whole process: a cancel is not tied to a particular download. It is atomic so
// that it can be set from another thread while a transfer polls it.
std::atomic<bool> g_download_cancelled{false};

// Guards g_verified. The map's key is the path text exactly as download_update received it, so
// another spelling of the same path finds no record.
std::mutex g_verified_mutex;
std::map<std::string, VerifiedDownload> g_verified;

void forget_verified(const std::string& path) {
  std::lock_guard lock(g_verified_mutex);
  g_verified.erase(path);
}

constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/131.0.0.0 Safari/537.36";

// A plain file name directly inside the update folder: the page names the
// file, never where it goes.
bool inside_update_folder(const fs::path& save, const fs::path& folder) {
  // A path ending in a slash has an empty file name and is refused here, as is any path when no
  // folder was configured.
  const fs::path name = save.filename();
  if (name.empty() || name == "." || name == ".." || folder.empty()) return false;
  std::error_code a;
  std::error_code b;
  // Both sides are resolved before they are compared, so links and ".." segments count by where
  // they lead. The parent must equal the folder, so a file in a subfolder is refused too.
  const fs::path parent = fs::weakly_canonical(save.parent_path(), a);
  const fs::path root = fs::weakly_canonical(folder, b);
  return !a && !b && parent == root;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// What one transfer found, filled by the callbacks.
struct Transfer {
  std::optional<long> refused_status;  // a final head outside 2xx
  std::optional<std::string> io_error;
  bool cancelled = false;
  // Set once the target file is open. It separates failures that left nothing on disk from those
  // that may have left a partial file.
  bool opened = false;
  std::ofstream file;
  // Stays 0 when the server announces no usable length; the percentage is then reported as 0 until
  // the end.
  std::uint64_t total = 0;
  std::uint64_t received = 0;
  Clock::time_point body_start;
  Clock::time_point last_event;
};

// The detached signature of the setup program: fetched beside it (from an
// allowed host too), then checked over the file as it lies on disk.
constexpr std::size_t kSignatureReplyLimit = 4 * 1024;
constexpr std::size_t kSetupProgramLimit = 1024 * 1024 * 1024;

UpdateResult<void> check_signature(const std::string& url, const fs::path& file,
                                   const http::Request& download, const UpdateTrust& trust) {
  // The copy keeps the time limit, redirect limit and certificates of the download. Its cancel
  // callback is emptied below, so a cancel that arrives once the body is complete does not abort
  // the signature fetch.
  http::Request request = download;
  request.url = signature_url(url);
  request.cancel_requested = {};
  auto reply = http::fetch(request, kSignatureReplyLimit);
  if (!reply) return update_failure(K::Network, "Connection failed: " + reply.error().message);
  // Checked on the final address after the fetch, because redirects may have led away from the
  // host that was asked.
  if (!download_allowed(trust, reply->effective_url))
    return update_failure(K::Network, "Connection failed: 签名地址不在更新下载允许的主机中");
  if (!reply->success())
    return update_failure(K::Network, fmt::format("HTTP 错误: {}", reply->status));
  // The whole file is read into memory because verify_update_signature takes the message in one
  // piece; a file above the limit is meant to end here as an I/O failure.
  auto bytes = host::read_file(file, kSetupProgramLimit);
  if (!bytes) return update_failure(K::Io, bytes.error().text);
  if (auto verified = verify_update_signature(trust.signing_public_key, *bytes, reply->body);
      !verified)
    return update_failure(K::HashMismatch, "签名校验失败: " + verified.error());
  return {};
}

void emit_progress(EventSink& app, const UpdateProgressPayload& p) {
  json::Record j = p;
  app.emit(kUpdateProgressEvent, json::to_text(j));
}

}  // namespace

void to_json(json::Record& j, const UpdateProgressPayload& p) {
  j = json::Record::object();
  j["downloaded"] = p.downloaded;
  j["total"] = p.total;
  j["percent"] = p.percent;
  j["speed_kbps"] = p.speed_kbps;
}

void cancel_download() {
  g_download_cancelled.exchange(true);
}

UpdateResult<std::string> get_temp_dir(const std::optional<fs::path>& cache_dir) {
  const auto base = cache_dir ? cache_dir : host::cache_dir();
  if (!base) return update_failure(K::Io, "neither XDG_CACHE_HOME nor HOME names a folder");
  const fs::path dir = *base / kUpdateFolderName;
  if (auto made = host::make_private_directories(dir); !made)
    return update_failure(K::Io, made.error().text);
  const std::string text = dir.string();
  if (!text::is_valid_utf8(text)) return update_failure(K::Other, "Invalid temp directory path");
  return text;
}

// A file that is missing or cannot be examined sets an error code and so counts as changed.
bool unchanged_since_check(const std::string& path, const VerifiedDownload& record) {
  std::error_code size_ec;
  std::error_code time_ec;
  const auto size = fs::file_size(path, size_ec);
  const auto modified = fs::last_write_time(path, time_ec);
  return !size_ec && !time_ec && size == record.size && modified == record.modified;
}

// Returns a copy made under the lock, so the caller holds no reference into a map that a new
// download may change.
std::optional<VerifiedDownload> verified_download(const std::string& path) {
  std::lock_guard lock(g_verified_mutex);
  auto it = g_verified.find(path);
  if (it == g_verified.end()) return std::nullopt;
  return it->second;
}

UpdateResult<std::string> download_update(EventSink& app, const std::string& url,
                                          const std::string& save_path,
                                          const std::string& expected_md5,
                                          const UpdateDownloadOptions& options) {
  // Clearing comes first: a cancel from before this call is dropped, and one that arrives later
  // counts for this download.
  g_download_cancelled.exchange(false);
  // Done before any check can fail, so a failed attempt never leaves the record of an earlier file
  // under this path.
  forget_verified(save_path);
  const fs::path save(save_path);
  if (!inside_update_folder(save, options.folder))
    return update_failure(K::Io, "savePath 必须是更新目录中的文件名");

  if (!download_allowed(options.trust, url))
    return update_failure(K::Network,
                          "Connection failed: 下载地址不在更新下载允许的主机中: " + url_host(url));

  http::Request request;
  request.url = url;
  request.headers = {{"Accept", "*/*"}};
  request.user_agent = std::string(kUserAgent);
  request.timeout = options.timeout;
  request.max_redirects = 10;
  request.trusted_ca_pem = options.trusted_ca_pem;
  // Also reaches a transfer whose server went quiet: a cancel never waits
  // for the time limit.
  request.cancel_requested = http::cancel_when_stalled([] { return g_download_cancelled.load(); });

  Transfer t;
  auto md5 = deploy::HexDigest::md5();
  std::optional<std::string> refused_host;  // a redirect left the allowed hosts
  const auto on_head = [&](const http::Response& head) {
    // Host and status are judged before the file is opened with truncation, so a refused reply
    // leaves a file already at the path untouched.
    if (!download_allowed(options.trust, head.effective_url)) {
      refused_host = url_host(head.effective_url);
      return false;
    }
    if (!head.success()) {
      t.refused_status = head.status;
      return false;
    }
    if (auto length = head.header("Content-Length")) {
      std::uint64_t n = 0;
      const auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), n);
      // The whole header must be a number: "1024" sets the total to 1024, while "1024x" or a value
      // beyond 64 bits leaves it at 0.
      if (ec == std::errc() && end == length->data() + length->size()) t.total = n;
    }
    std::error_code ec;
    if (save.has_parent_path()) fs::create_directories(save.parent_path(), ec);
    if (!ec) t.file.open(save, std::ios::binary | std::ios::trunc);
    if (ec || !t.file) {
      t.io_error = ec ? ec.message() : "cannot create " + save_path;
      return false;
    }
    t.opened = true;
    t.body_start = t.last_event = Clock::now();
    return true;
  };
  const auto on_chunk = [&](std::string_view chunk) {
    if (g_download_cancelled.load()) {
      t.cancelled = true;
      return false;
    }
    t.file.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    if (!t.file) {
      t.io_error = "write failed";
      return false;
    }
    // Hashing each chunk as it is written saves a second pass over the file for the MD5.
    md5.update(chunk);
    t.received += chunk.size();
    const auto now = Clock::now();
    // Limits events to about one per 100 ms. With 512 KiB of 2 MiB received after 2 seconds, the
    // event says 25 percent and 256 KiB per second, an average since the body began, not a
    // momentary speed.
    if (now - t.last_event >= std::chrono::milliseconds(100)) {
      const double elapsed = seconds_since(t.body_start);
      emit_progress(app,
                    {t.received, t.total,
                     t.total == 0 ? 0u
                                  : static_cast<std::uint32_t>(static_cast<double>(t.received) /
                                                               static_cast<double>(t.total) * 100),
                     elapsed > 0 ? static_cast<double>(t.received) / 1024 / elapsed : 0});
      t.last_event = now;
    }
    return true;
  };
  auto outcome = http::stream(request, on_chunk, {}, on_head);
  // Closed before anything below deletes, reads or measures the file, so that buffered bytes have
  // been handed over by then.
  if (t.file.is_open()) t.file.close();

  // The reasons noted by the callbacks are reported first, since they say more than the general
  // outcome of a transfer that a callback stopped.
  if (refused_host)
    return update_failure(K::Network,
                          "Connection failed: 重定向到了更新下载允许之外的主机: " + *refused_host);
  if (t.refused_status)
    return update_failure(K::Network, fmt::format("HTTP 错误: {}", *t.refused_status));
  if (t.io_error) return update_failure(K::Io, *t.io_error);
  // The flag is looked at before each item of the body: a chunk, or a read
  // error (a stalled transfer's cancel included). The end of the body is no
  // item, so a cancel that comes after the last chunk changes nothing.
  if (t.opened && (t.cancelled || (!outcome && g_download_cancelled.load()))) {
    std::error_code ignored;
    fs::remove(save, ignored);
    return update_failure(K::UserCancelled);
  }
  if (!outcome) {
    // Before the file was opened there is nothing to delete, and a cancel is recognised by the
    // error's kind instead of by the flag.
    if (!t.opened) {
      if (outcome.error().kind == http::HttpError::Kind::Cancelled)
        return update_failure(K::UserCancelled);
      return update_failure(K::Network, "Connection failed: " + outcome.error().message);
    }
    return update_failure(K::Network, "Download interrupted: " + outcome.error().message);
  }
  // Sent before the digest is compared: 100 percent means that the transfer ended, not that the
  // file was accepted.
  emit_progress(app, {t.received, t.total, 100, 0});

  const std::string actual = md5.hex();
  if (text::ascii_lower(expected_md5) != actual) {
    std::error_code ignored;
    fs::remove(save, ignored);
    return update_failure(K::HashMismatch,
                          fmt::format("expected {} actual {}", expected_md5, actual));
  }
  // The scheme and host come from the final address after redirects, not from the one requested.
  VerifiedDownload record{actual, outcome->effective_url.rfind("https://", 0) == 0,
                          url_host(outcome->effective_url)};
  if (!options.trust.signing_public_key.empty()) {
    if (auto signed_ok = check_signature(url, save, request, options.trust); !signed_ok) {
      std::error_code ignored;
      fs::remove(save, ignored);
      return UpdateResult<std::string>::failure(signed_ok.error());
    }
    record.signature_verified = true;
  }
  std::error_code size_ec;
  std::error_code time_ec;
  // Measured after the last check, because unchanged_since_check later compares against exactly
  // these values. If either cannot be read, the call fails and no record is stored.
  record.size = fs::file_size(save, size_ec);
  record.modified = fs::last_write_time(save, time_ec);
  if (size_ec || time_ec) return update_failure(K::Io, (size_ec ? size_ec : time_ec).message());
  std::lock_guard lock(g_verified_mutex);
  g_verified[save_path] = record;
  return save_path;
}

}  // namespace tw::commands::upgrade
