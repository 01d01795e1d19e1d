#pragma once
// The download of this program's setup program: into the per-user update
// folder, with "update-progress" events, a cancel flag and an MD5 check.
// A download that passed its check is remembered, so that only such a file
// is ever handed the control of the machine (installer_handover.h).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/events.h"
#include "base/json.h"
#include "commands/upgrade/update_error.h"
#include "commands/upgrade/update_trust.h"

namespace tw::commands::upgrade {

inline constexpr const char* kUpdateProgressEvent = "update-progress";
inline constexpr const char* kUpdateFolderName = "tidewick-update";

struct UpdateProgressPayload {
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;    // the announced length, 0 when none
  std::uint32_t percent = 0;  // not clamped: a longer body passes 100
  double speed_kbps = 0;
};
void to_json(json::Record& j, const UpdateProgressPayload& p);

// UPDATE_DOWNLOAD_CANCELLED: set by cancel_download, cleared when a download starts.
void cancel_download();

// get_temp_dir: "tidewick-update" in the user's cache folder (none given:
// the host's), created owner-only. IO_ERROR when it cannot be created,
// OTHER when its path is not UTF-8.
UpdateResult<std::string> get_temp_dir(
    const std::optional<std::filesystem::path>& cache_dir = std::nullopt);

struct UpdateDownloadOptions {
  // The folder of get_temp_dir; `savePath` must name a file directly in it.
  std::filesystem::path folder;
  std::chrono::milliseconds timeout{600000};  // connection to the body's last byte
  std::string trusted_ca_pem;                 // tests' local TLS server; empty: the system's
  UpdateTrust trust;                          // the build's allowed hosts and signing key
};

// download_update: GET `url` into `save_path`, then the MD5 against
// `expected_md5` (lower-cased; an empty one never matches). Answers
// `save_path` as given. A cancel deletes the file; a broken transfer or
// write keeps what arrived; a digest mismatch deletes it.
// With allowed hosts, an address (or a redirect) elsewhere is refused with
// NETWORK before anything is written. With a signing key, the detached
// signature is fetched from `signature_url(url)` and checked: a signature
// that cannot be fetched (NETWORK) or does not verify (HASH_MISMATCH)
// deletes the file.
UpdateResult<std::string> download_update(EventSink& app, const std::string& url,
                                          const std::string& save_path,
                                          const std::string& expected_md5,
                                          const UpdateDownloadOptions& options);

// A download that passed its MD5 check, and the file as it was then.
struct VerifiedDownload {
  std::string md5;                  // lower-case hexadecimal
  bool over_https = false;          // the final address after redirects was https
  std::string host;                 // of that final address
  bool signature_verified = false;  // its detached signature verified under the build's key
  std::uintmax_t size = 0;
  std::filesystem::file_time_type modified;
};

// The record of `path` (as download_update was given it), when it passed.
std::optional<VerifiedDownload> verified_download(const std::string& path);

// Whether the file at `path` is still the one the record describes (its
// size and time of change, which a replacement or rewrite changes): a look
// at the file's metadata only, so the window's thread never reads it whole.
bool unchanged_since_check(const std::string& path, const VerifiedDownload& record);

}  // namespace tw::commands::upgrade
