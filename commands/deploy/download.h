#pragma once
// File downloads with progress events, a SHA-256 check and one process-wide
// cancel flag, and the SHA-256 check of a file already on disk.
#include <cstdint>
#include <optional>
#include <string>

#include "base/command_table.h"
#include "base/events.h"
#include "base/json.h"
#include "base/result.h"
#include "commands/deploy/cancelled.h"

namespace tw::commands::deploy {

inline constexpr const char* kProgressEvent = "deploy:progress";

// FILE_DOWNLOAD_CANCELLED: set by `cancel_file_download`, cleared only by
// `reset_file_download_cancel` (and the snapshot installer before its own
// download); a download reads it and never clears it.
void cancel_file_download();
void reset_file_download_cancel();
bool file_download_cancel_requested();

struct DeployProgressPayload {
  std::uint32_t step = 0;
  double percent = 0;
  double speed_kbps = 0;
};
void to_json(json::Record& j, const DeployProgressPayload& p);

// One "deploy:progress" event: the share of `announced` bytes received (0 when
// the size is unknown) and the average speed over `elapsed_seconds`.
void emit_progress(EventSink& app, std::uint32_t step, std::uint64_t received,
                   std::uint64_t announced, double elapsed_seconds);

struct DownloadResult {
  bool success = true;
  std::string path;
  bool verified = true;
};
void to_json(json::Record& j, const DownloadResult& r);

struct LocalFileHashResult {
  bool exists = false;
  bool hash_match = false;
  std::optional<std::string> local_hash;
};
void to_json(json::Record& j, const LocalFileHashResult& r);

// Streams `url` into `dest_path` with "deploy:progress" events (at most one per
// 100 ms) and "deploy:log" lines. The bytes go to a hidden file beside the
// destination that replaces it only when the transfer is complete and its
// digest (when given) matches; every failure removes that file and leaves an
// existing destination as it was. A digest that does not match rejects the
// call with a text naming both digests.
Result<DownloadResult> download_with_progress(EventSink& app, const std::string& url,
                                              const std::string& dest_path,
                                              const std::optional<std::string>& sha256,
                                              std::uint32_t step);

// The file's SHA-256 compared with `expected` (lower-cased first). A path whose
// metadata cannot be read is reported as missing, not as an error.
Result<LocalFileHashResult> sha256_file(const std::string& file_path, const std::string& expected);

// reset_file_download_cancel, cancel_file_download, download_to_file,
// verify_local_file_hash.
void register_download_commands(cmd::CommandTable& table);

}  // namespace tw::commands::deploy
