/*
 * Turns a compressed file into a sequence of decompressed pieces. `open` picks a codec and the
 * file, and `read` loops: refill the input buffer when it is used up, let the codec's `run` take
 * some and produce some, and return whatever came out. The codecs differ only in how they run,
 * restart and name themselves, while truncation and stalls are judged in the shared loop.
 * ReadAhead wraps such a reader: its thread fills blocks and queues them in order, and the reader
 * hands used buffers back, both under one mutex and one condition variable.
 */
#include "commands/deploy/decompress.h"

#include <fmt/format.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cerrno>
#include <system_error>

#include "platform/host/process.h"

namespace tw::commands::deploy {

namespace {

// The output size also caps one piece: a single `read` of a Decompressor returns at most 64 KiB.
constexpr std::size_t kInputBuffer = 32 * 1024;
constexpr std::size_t kOutputBuffer = 64 * 1024;
// What the xz reader may allocate, as much as the archive library allows it.
constexpr std::uint64_t kXzMemoryLimit = std::uint64_t(1) << 30;
// Blocks the read-ahead thread fills and how many may wait for the reader.
constexpr std::size_t kReadAheadBlock = 1 << 20;
// Besides the four waiting blocks, one can be in the thread's hands and one in the reader's, so
// about six blocks of 1 MiB exist at the peak.
constexpr std::size_t kReadAheadDepth = 4;

class GzipDecompressor final : public Decompressor {
 public:
  GzipDecompressor() {
    ok_ = inflateInit2(&z_, 16 + MAX_WBITS) == Z_OK;  // gzip wrapper, CRC and length checked
  }
  ~GzipDecompressor() override { inflateEnd(&z_); }

 protected:
  Result<Step> run(std::string_view in, char* out, std::size_t room, bool) override {
    if (!ok_) return err("gzip: cannot start the decoder");
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z_.avail_in = static_cast<uInt>(in.size());
    z_.next_out = reinterpret_cast<Bytef*>(out);
    z_.avail_out = static_cast<uInt>(room);
    const int r = inflate(&z_, Z_NO_FLUSH);
    // Z_BUF_ERROR only says that no progress was possible with this input and room. It is passed
    // on as an empty step, and `read` decides whether that means a cut-off file.
    if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR)
      return err(fmt::format("gzip: {}", z_.msg ? z_.msg : "damaged data"));
    // zlib counts down what is left, so the step is the difference: 32768 bytes given with 100
    // left over means 32668 consumed.
    return Step{in.size() - z_.avail_in, room - z_.avail_out, r == Z_STREAM_END};
  }
  // Gzip files may hold several members in a row; resetting keeps the gzip wrapper setting and the
  // allocated state for the next one.
  Status restart() override {
    if (inflateReset(&z_) != Z_OK) return err("gzip: cannot restart the decoder");
    return {};
  }
  std::string_view name() const override { return "gzip"; }

 private:
  z_stream z_{};
  bool ok_ = false;
};

std::string_view lzma_text(lzma_ret r) {
  switch (r) {
    case LZMA_DATA_ERROR:
      return "compressed data is damaged";
    case LZMA_FORMAT_ERROR:
      return "not xz data";
    case LZMA_OPTIONS_ERROR:
      return "unsupported options";
    case LZMA_MEM_ERROR:
      return "out of memory";
    case LZMA_MEMLIMIT_ERROR:
      return "needs more memory than allowed";
    case LZMA_BUF_ERROR:
      return "unexpected end of data";
    default:
      return "decoder error";
  }
}

class XzDecompressor final : public Decompressor {
 public:
  // Concatenated streams and their padding are the decoder's own business;
  // it reports the end only once the input is finished.
  XzDecompressor() { ok_ = lzma_stream_decoder(&s_, kXzMemoryLimit, LZMA_CONCATENATED) == LZMA_OK; }
  ~XzDecompressor() override { lzma_end(&s_); }

 protected:
  Result<Step> run(std::string_view in, char* out, std::size_t room, bool input_ended) override {
    if (!ok_) return err("xz: cannot start the decoder");
    s_.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
    s_.avail_in = in.size();
    s_.next_out = reinterpret_cast<std::uint8_t*>(out);
    s_.avail_out = room;
    // With LZMA_CONCATENATED the decoder cannot know that no further stream follows until it is
    // told LZMA_FINISH, so without the switch it would never report the end.
    const lzma_ret r = lzma_code(&s_, input_ended ? LZMA_FINISH : LZMA_RUN);
    // A buffer error is harmless while more input can still come; once the input has ended it
    // means the data stops short and becomes the error.
    if (r != LZMA_OK && r != LZMA_STREAM_END && !(r == LZMA_BUF_ERROR && !input_ended))
      return err(fmt::format("xz: {}", lzma_text(r)));
    return Step{in.size() - s_.avail_in, room - s_.avail_out, r == LZMA_STREAM_END};
  }
  // The end is reported only after LZMA_FINISH, when no input is left, so a restart would mean
  // bytes the decoder did not account for.
  Status restart() override { return err("xz: data after the end of the stream"); }
  std::string_view name() const override { return "xz"; }

 private:
  lzma_stream s_ = LZMA_STREAM_INIT;
  bool ok_ = false;
};

class ZstdDecompressor final : public Decompressor {
 public:
  ZstdDecompressor() : d_(ZSTD_createDStream()) {}
  ~ZstdDecompressor() override { ZSTD_freeDStream(d_); }

 protected:
  Result<Step> run(std::string_view in, char* out, std::size_t room, bool) override {
    if (!d_) return err("zstd: cannot start the decoder");
    ZSTD_inBuffer src{in.data(), in.size(), 0};
    ZSTD_outBuffer dst{out, room, 0};
    const std::size_t r = ZSTD_decompressStream(d_, &dst, &src);
    if (ZSTD_isError(r)) return err(fmt::format("zstd: {}", ZSTD_getErrorName(r)));
    return Step{src.pos, dst.pos, r == 0};  // 0: a frame is complete and flushed
  }
  Status restart() override { return {}; }  // the next frame starts by itself
  std::string_view name() const override { return "zstd"; }

 private:
  ZSTD_DStream* d_;
};

}  // namespace

Result<std::unique_ptr<Decompressor>> Decompressor::open(const std::filesystem::path& file,
                                                         Compression compression) {
  std::unique_ptr<Decompressor> d;
  switch (compression) {
    case Compression::Gzip:
      d = std::make_unique<GzipDecompressor>();
      break;
    case Compression::Xz:
      d = std::make_unique<XzDecompressor>();
      break;
    case Compression::Zstd:
      d = std::make_unique<ZstdDecompressor>();
      break;
  }
  // The codec object exists before the file is opened because it owns the handle; returning early
  // on failure destroys both.
  d->file_.reset(std::fopen(file.c_str(), "rb"));
  if (!d->file_) return err(host::os_error_text(errno));
  d->in_buffer_.resize(kInputBuffer);
  d->out_buffer_.resize(kOutputBuffer);
  return d;
}

Decompressor::~Decompressor() = default;

Status Decompressor::refill() {
  const std::size_t got = std::fread(in_buffer_.data(), 1, in_buffer_.size(), file_.get());
  // A short count means either a read error or the end of the file, and only ferror tells them
  // apart. A file of exactly 65536 bytes gives two full reads and then one of 0 bytes, which sets
  // the end flag.
  if (got < in_buffer_.size()) {
    if (std::ferror(file_.get())) return err(host::os_error_text(errno));
    file_ended_ = true;
  }
  file_bytes_ += got;
  in_ = std::string_view(in_buffer_.data(), got);
  return {};
}

Result<std::string_view> Decompressor::read() {
  while (true) {
    if (in_.empty() && !file_ended_)
      if (auto r = refill(); !r) return err(r.error());
    // True only when the file is exhausted and the codec has used all of it. An empty file gets
    // here with no stream finished, so it ends as an error, not as an empty result.
    const bool input_ended = in_.empty() && file_ended_;
    if (between_streams_) {
      if (input_ended) return std::string_view{};
      // More bytes after a complete stream: only another stream may follow.
      if (auto r = restart(); !r) return err(r.error());
      between_streams_ = false;
    }
    auto step = run(in_, out_buffer_.data(), out_buffer_.size(), input_ended);
    if (!step) return err(step.error());
    in_.remove_prefix(step->consumed);
    between_streams_ = step->stream_ended;
    // Output goes out before the stream's end is acted on; `between_streams_` keeps that fact for
    // the next call, which either finishes or restarts.
    if (step->produced > 0) return std::string_view(out_buffer_.data(), step->produced);
    if (step->stream_ended) continue;
    if (input_ended) return err(fmt::format("{}: unexpected end of data", name()));
    // Nothing consumed and nothing produced with input at hand would repeat forever, so it is an
    // error.
    if (step->consumed == 0 && !in_.empty()) return err(fmt::format("{}: decoder stuck", name()));
  }
}

Status Decompressor::finish() {
  while (true) {
    auto piece = read();
    if (!piece) return err(piece.error());
    if (piece->empty()) return {};
  }
}

ReadAhead::ReadAhead(std::unique_ptr<Decompressor> source) : source_(std::move(source)) {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    inline_ = true;
  }
}

// The flag is set under the mutex so that the thread cannot miss it between testing its condition
// and going to sleep. A block being filled is completed first, so the join can take that long.
ReadAhead::~ReadAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// Fills one block, reusing the buffer's capacity. Whole pieces are appended until 1 MiB is
// reached, so a block may run over by less than one piece. An error or the end travels with the
// bytes decompressed before it, and those are still delivered first.
ReadAhead::Block ReadAhead::produce(std::string buffer) {
  Block block;
  block.bytes = std::move(buffer);
  block.bytes.clear();
  while (block.bytes.size() < kReadAheadBlock) {
    auto piece = source_->read();
    if (!piece) {
      block.error = piece.error();
      break;
    }
    if (piece->empty()) {
      block.end = true;
      break;
    }
    block.bytes.append(piece->data(), piece->size());
  }
  // Published through an atomic because the reader may ask for the count while the thread is
  // inside the source.
  compressed_.store(source_->compressed_bytes_read());
  return block;
}

void ReadAhead::run() {
  while (true) {
    std::string buffer;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      if (!spare_.empty()) {
        buffer = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    // Decompression runs without the lock, so the reader can take finished blocks meanwhile.
    Block block = produce(std::move(buffer));
    const bool last = block.end || block.error;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || ready_.size() < kReadAheadDepth; });
      if (stopping_) return;
      ready_.push_back(std::move(block));
    }
    changed_.notify_all();
    if (last) return;
  }
}

Result<std::string_view> ReadAhead::read() {
  while (true) {
    // Order matters: first the block's bytes, once, then its error or end, then the next block.
    // After an error or the end `current_` is kept, so later calls repeat the same answer instead
    // of waiting on a queue that the finished thread no longer fills.
    if (!current_served_) {
      current_served_ = true;
      if (!current_.bytes.empty()) return std::string_view(current_.bytes);
    }
    if (current_.error) return err(*current_.error);
    if (current_.end) return std::string_view{};
    if (inline_) {
      current_ = produce(std::move(current_.bytes));
    } else {
      std::unique_lock lock(mutex_);
      // The view handed out last points into this buffer, which is why it goes back for reuse only
      // now, on the following call.
      if (current_.bytes.capacity()) spare_.push_back(std::move(current_.bytes));
      changed_.wait(lock, [&] { return !ready_.empty(); });
      current_ = std::move(ready_.front());
      ready_.pop_front();
      lock.unlock();
      changed_.notify_all();
    }
    current_served_ = false;
  }
}

Status ReadAhead::finish() {
  while (true) {
    auto piece = read();
    if (!piece) return err(piece.error());
    if (piece->empty()) return {};
  }
}

}  // namespace tw::commands::deploy
