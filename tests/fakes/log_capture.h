#pragma once
// The program's log sent to a temporary folder for the life of the object, at
// every level and for every module, so a test can read back the lines its
// calls left; afterwards logging goes nowhere again.
#include <algorithm>
#include <filesystem>
#include <string>

#include "base/log.h"
#include "tests/fakes/files.h"
#include "tests/fakes/temp_dir.h"

namespace tw::fakes {

class LogCapture {
 public:
  LogCapture() {
    log::Config c = log::program_config(dir_.path());
    c.to_stdout = false;
    c.level = log::Level::Trace;
    c.module_levels.clear();
    ok_ = log::configure(c).ok();
  }
  ~LogCapture() {
    log::Config quiet;
    quiet.to_stdout = false;
    (void)log::configure(quiet);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  bool ok() const { return ok_; }
  // Everything logged so far.
  std::string text() {
    log::flush();
    std::string all;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      all += slurp(e.path());
    return all;
  }
  // What was logged since the previous call.
  std::string new_text() {
    std::string all = text();
    std::string fresh = all.substr(std::min(seen_, all.size()));
    seen_ = all.size();
    return fresh;
  }

 private:
  TempDir dir_;
  bool ok_ = false;
  std::size_t seen_ = 0;
};

}  // namespace tw::fakes
