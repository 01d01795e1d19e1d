#include "commands/deploy/background_digest.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace tw::commands::deploy {

namespace {

// A batch is big enough that the hand-over costs nothing beside the hashing,
// and few are in flight: at most (kInFlight + 1) batches of memory.
constexpr std::size_t kBatch = 1 << 20;
constexpr std::size_t kInFlight = 4;

}  // namespace

BackgroundDigest::BackgroundDigest(HexDigest digest) : digest_(std::move(digest)) {
  filling_.reserve(kBatch);
  try {
    worker_ = std::thread([this] { work(); });
  } catch (const std::system_error&) {
    // No thread to be had: the bytes are hashed as they come.
  }
}

BackgroundDigest::~BackgroundDigest() {
  stop();
}

void BackgroundDigest::update(std::string_view bytes) {
  if (!worker_.joinable()) {
    digest_.update(bytes);
    return;
  }
  while (!bytes.empty()) {
    const std::size_t take = std::min(bytes.size(), kBatch - filling_.size());
    filling_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (filling_.size() == kBatch) hand_over();
  }
}

void BackgroundDigest::hand_over() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return full_.size() < kInFlight; });
  full_.push_back(std::move(filling_));
  if (!spare_.empty()) {
    filling_ = std::move(spare_.back());
    spare_.pop_back();
  } else {
    filling_ = std::string();
    filling_.reserve(kBatch);
  }
  changed_.notify_all();
}

void BackgroundDigest::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return !full_.empty() || closing_; });
    if (full_.empty()) return;  // closing, and everything was taken in
    std::string batch = std::move(full_.front());
    full_.pop_front();
    lock.unlock();
    digest_.update(batch);
    batch.clear();
    lock.lock();
    spare_.push_back(std::move(batch));
    changed_.notify_all();
  }
}

void BackgroundDigest::stop() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    changed_.notify_all();
  }
  worker_.join();
}

std::string BackgroundDigest::hex() {
  if (worker_.joinable()) {
    if (!filling_.empty()) hand_over();
    stop();
  } else if (!filling_.empty()) {
    digest_.update(filling_);
  }
  filling_.clear();
  return digest_.hex();
}

}  // namespace tw::commands::deploy
