#pragma once
// A file sink with the program's own rotation rules: the current file is
// "<base>.log"; before a write that would take it past the limit (and at
// start-up when it is already at the limit) it is renamed to
// "<base>_YYYY-MM-DD_HH-MM-SS.log" (local time), the oldest rotated files are
// deleted so that at most `kept` remain, and a clash with an existing rotated
// name moves that file aside with ".bak".
#include <spdlog/sinks/base_sink.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "base/log.h"
#include "base/result.h"

namespace tw::log {

class RotatingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Creates the directory and opens (or first rotates) the current file.
  static Result<std::shared_ptr<RotatingFileSink>> open(std::filesystem::path directory,
                                                        std::string base_name,
                                                        std::uint64_t max_bytes,
                                                        std::size_t kept, Clock clock);
  ~RotatingFileSink() override;

  std::filesystem::path current_path() const { return dir_ / (base_ + ".log"); }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  RotatingFileSink(std::filesystem::path dir, std::string base, std::uint64_t max_bytes,
                   std::size_t kept, Clock clock);
  Status open_current();
  Status rotate();
  void prune_rotated();

  std::filesystem::path dir_;
  std::string base_;
  std::uint64_t max_bytes_;
  std::size_t kept_;
  Clock clock_;
  std::FILE* file_ = nullptr;
  std::uint64_t size_ = 0;
};

// "logs_2026-12-17_03-19-49.log" for the given local time.
std::string rotated_name(const std::string& base, std::chrono::system_clock::time_point when);

}  // namespace tw::log
