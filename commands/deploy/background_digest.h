#pragma once
// A digest computed on a thread of its own, so that a download hashes while
// it receives instead of adding the hash time to the transfer's.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "commands/deploy/digest.h"

namespace tw::commands::deploy {

// Hashes on a worker thread what `update` hands it, copied in batches; a few
// at most are in flight, so memory stays bounded and a slow hash slows the
// sender instead of piling up. Without a thread it hashes in place.
class BackgroundDigest {
 public:
  explicit BackgroundDigest(HexDigest digest);
  ~BackgroundDigest();
  BackgroundDigest(const BackgroundDigest&) = delete;
  BackgroundDigest& operator=(const BackgroundDigest&) = delete;

  void update(std::string_view bytes);
  // Waits for the worker to take in everything given, then ends the digest.
  std::string hex();

 private:
  void hand_over();
  void work();
  void stop();

  HexDigest digest_;
  std::string filling_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> full_;
  std::vector<std::string> spare_;
  bool closing_ = false;
  std::thread worker_;
};

}  // namespace tw::commands::deploy
