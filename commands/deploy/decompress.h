#pragma once
// A compressed file read as its decompressed bytes, checked against the
// stream's own checksums all the way to its end: a damaged or cut-off file is
// an error, never a shorter or altered result.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.h"

namespace tw::commands::deploy {

enum class Compression { Gzip, Xz, Zstd };

class Decompressor {
 public:
  // Error: the system's text for a file that cannot be opened.
  static Result<std::unique_ptr<Decompressor>> open(const std::filesystem::path& file,
                                                    Compression compression);
  virtual ~Decompressor();

  // The next decompressed bytes, valid until the next call; empty once the
  // stream ended cleanly. Several streams one after the other are one.
  Result<std::string_view> read();
  // Reads and checks whatever is left, for callers that stop before the end.
  Status finish();

  // Bytes taken from the file so far.
  std::uint64_t compressed_bytes_read() const { return file_bytes_; }

 protected:
  struct Step {
    std::size_t consumed = 0;
    std::size_t produced = 0;
    bool stream_ended = false;
  };
  Decompressor() = default;
  virtual Result<Step> run(std::string_view in, char* out, std::size_t room, bool input_ended) = 0;
  // Ready for another stream after one ended.
  virtual Status restart() = 0;
  virtual std::string_view name() const = 0;

 private:
  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  Status refill();

  std::unique_ptr<std::FILE, FileCloser> file_;
  std::string in_buffer_;
  std::string_view in_;
  std::string out_buffer_;
  bool file_ended_ = false;
  bool between_streams_ = false;
  std::uint64_t file_bytes_ = 0;
};

// Runs a decompressor on a thread of its own, a few blocks ahead of the
// reader, so that decompressing and unpacking overlap the way a compressor
// piped into tar does. Reads answer as the decompressor's would, in order.
class ReadAhead {
 public:
  explicit ReadAhead(std::unique_ptr<Decompressor> source);
  ~ReadAhead();  // stops the thread and waits for it
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next decompressed bytes, valid until the next call; empty at the end.
  Result<std::string_view> read();
  Status finish();
  // Bytes taken from the file so far (ahead of what `read` handed out by at
  // most the blocks in flight).
  std::uint64_t compressed_bytes_read() const { return compressed_.load(); }

 private:
  struct Block {
    std::string bytes;
    std::optional<std::string> error;  // after the bytes
    bool end = false;                  // after the bytes
  };
  Block produce(std::string buffer);
  void run();

  std::unique_ptr<Decompressor> source_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Block> ready_;
  std::vector<std::string> spare_;  // buffers handed back for reuse
  bool stopping_ = false;
  std::atomic<std::uint64_t> compressed_{0};
  Block current_;
  bool current_served_ = true;
  bool inline_ = false;  // no thread could be started: decompress on the reader's
  std::thread thread_;
};

}  // namespace tw::commands::deploy
