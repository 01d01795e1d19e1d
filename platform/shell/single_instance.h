#pragma once
// One running instance per user: a lock file plus a Unix-domain socket in the
// runtime folder, both named by the application identifier and owner-only. A
// second start hands its arguments and working folder to the running
// instance and ends; a socket left by a crashed instance is replaced.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"

namespace tw::shell {

struct HandOver {
  std::vector<std::string> args;
  std::string cwd;
  bool operator==(const HandOver&) const = default;
};

inline constexpr std::size_t kHandOverMaxBytes = 64 * 1024;
inline constexpr std::chrono::milliseconds kHandOverTimeout{2000};

std::string encode_hand_over(const HandOver& message);
Result<HandOver> decode_hand_over(std::string_view text);

class InstanceGuard {
 public:
  enum class Role { Primary, HandedOver, Alone };

  // `on_hand_over` runs on the guard's own thread, once per accepted message.
  static std::unique_ptr<InstanceGuard> acquire(const std::filesystem::path& dir,
                                                const std::string& identifier, const HandOver& self,
                                                std::function<void(HandOver)> on_hand_over);
  ~InstanceGuard();

  // Primary: this process is the running instance. HandedOver: another one
  // runs and has the message. Alone: no guard could be set up or the running
  // instance could not be reached; the process goes on as an ordinary one.
  Role role() const { return role_; }

 private:
  InstanceGuard() = default;
  void serve();

  Role role_ = Role::Alone;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int wake_fd_[2] = {-1, -1};
  std::function<void(HandOver)> on_hand_over_;
  std::thread server_;
};

// Sends one message to the socket; fails when nobody accepts it in time.
Status send_hand_over(const std::filesystem::path& socket_path, const std::string& payload);

}  // namespace tw::shell
