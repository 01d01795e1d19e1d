/*
 * Writes formatted log messages to one current file and moves that file aside under a time-stamped
 * name when the next message would take it past the byte limit. Opening the sink either rotates a
 * file already at the limit or appends to it, and both ways end in `open_current`, which sets the
 * handle and the byte count that each write relies on. The spdlog base class holds its mutex
 * around the write and flush hooks, so the state they share needs no lock of its own.
 */
#include "base/rotating_file_sink.h"

#include <spdlog/details/os.h>

#include <algorithm>
#include <ctime>
#include <regex>
#include <system_error>

namespace tw::log {

namespace fs = std::filesystem;

std::string rotated_name(const std::string& base, std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm = spdlog::details::os::localtime(t);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &tm);
  return base + "_" + stamp + ".log";
}

Result<std::shared_ptr<RotatingFileSink>> RotatingFileSink::open(fs::path directory,
                                                                 std::string base_name,
                                                                 std::uint64_t max_bytes,
                                                                 std::size_t kept, Clock clock) {
  std::error_code ec;
  fs::create_directories(directory, ec);
  if (ec) return err("Failed to create log directory " + directory.string() + ": " + ec.message());
  // Logs are the user's alone: a folder others cannot enter means they can
  // never open a log file, not even in the moment before its own mode is set.
  fs::permissions(directory, fs::perms::owner_all, fs::perm_options::replace, ec);
  // The constructor is private, so `make_shared` could not reach it.
  std::shared_ptr<RotatingFileSink> sink(new RotatingFileSink(
      std::move(directory), std::move(base_name), max_bytes, kept, std::move(clock)));
  // A file that does not exist yet sets `ec`, so a first start goes straight to `open_current`,
  // which creates it.
  auto existing = fs::file_size(sink->current_path(), ec);
  if (!ec && existing >= max_bytes) {
    if (auto r = sink->rotate(); !r) return err(r.error());
  } else if (auto r = sink->open_current(); !r) {
    return err(r.error());
  }
  return sink;
}

RotatingFileSink::RotatingFileSink(fs::path dir, std::string base, std::uint64_t max_bytes,
                                   std::size_t kept, Clock clock)
    : dir_(std::move(dir)),
      base_(std::move(base)),
      max_bytes_(max_bytes),
      kept_(kept),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })) {}

RotatingFileSink::~RotatingFileSink() {
  if (file_) std::fclose(file_);
}

Status RotatingFileSink::open_current() {
  if (file_) std::fclose(file_);
  // "e": the log file never leaks into child processes.
  file_ = std::fopen(current_path().c_str(), "ae");
  if (!file_) return err("Failed to open log file " + current_path().string());
  std::error_code ec;
  fs::permissions(current_path(), fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::replace, ec);
  // The file is opened for appending, so bytes from earlier runs count towards the limit.
  size_ = fs::file_size(current_path(), ec);
  if (ec) size_ = 0;
  return {};
}

void RotatingFileSink::prune_rotated() {
  static const std::regex pattern(R"(_\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}\.log)");
  std::vector<std::string> rotated;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir_, ec)) {
    std::string name = entry.path().filename().string();
    // The whole rest of the name must match, so the current file, ".bak" files and those of a
    // longer base name are left alone.
    if (name.size() > base_.size() && name.compare(0, base_.size(), base_) == 0 &&
        std::regex_match(name.substr(base_.size()), pattern))
      rotated.push_back(std::move(name));
  }
  // The fixed-width stamp sorts by time.
  std::sort(rotated.begin(), rotated.end());
  // Leaves room for the file about to be rotated: with `kept_` 5 and seven old files, the three
  // oldest go, four stay and the new one makes five.
  std::size_t keep_before = kept_ > 0 ? kept_ - 1 : 0;
  for (std::size_t i = 0; rotated.size() - i > keep_before; ++i) fs::remove(dir_ / rotated[i], ec);
}

Status RotatingFileSink::rotate() {
  if (file_) {
    std::fclose(file_);
    // Cleared because `open_current` would otherwise close the same handle again.
    file_ = nullptr;
  }
  prune_rotated();
  fs::path target = dir_ / rotated_name(base_, clock_());
  std::error_code ec;
  // Two rotations within one second get the same name, and a plain rename would replace the
  // earlier file.
  if (fs::exists(target, ec)) fs::rename(target, fs::path(target.string() + ".bak"), ec);
  fs::rename(current_path(), target, ec);
  if (ec) {
    // Could not move the full file aside: start afresh rather than grow past the limit.
    std::FILE* f = std::fopen(current_path().c_str(), "we");
    if (f) std::fclose(f);
  }
  return open_current();
}

void RotatingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t formatted;
  formatter_->format(msg, formatted);
  if (!file_) return;
  // An empty file takes a message of any size, as rotating would not make it fit. With a limit of
  // 100 and 90 bytes written, 10 more still fit but 20 rotate first.
  if (size_ > 0 && size_ + formatted.size() > max_bytes_) {
    if (!rotate() || !file_) return;
  }
  std::size_t written = std::fwrite(formatted.data(), 1, formatted.size(), file_);
  size_ += written;
  std::fflush(file_);
}

void RotatingFileSink::flush_() {
  if (file_) std::fflush(file_);
}

}  // namespace tw::log
