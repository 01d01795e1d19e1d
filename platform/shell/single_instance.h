#pragma once
// One running instance per user: a lock file plus a Unix-domain socket in the
// runtime folder, both named by the application identifier and owner-only. A
// second start hands its arguments and working folder to the running
// instance and ends; a socket left by a crashed instance is replaced.
//
// Whatever another local process does on the socket (connects and stays
// idle, drips bytes, sends too much or garbage), the running instance serves
// every connection side by side within its own deadline, so a second start
// is still heard; and while the lock is held a second start never goes on as
// a second instance.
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

struct HandOverLimits {
  // The running instance gives one connection this long for its whole message.
  std::chrono::milliseconds per_connection{2000};
  // A second start waits this long for one attempt's confirmation...
  std::chrono::milliseconds attempt{2000};
  // ...and tries again until this much time has passed.
  std::chrono::milliseconds overall{6000};
  // Connections served at once; past it the oldest is dropped.
  std::size_t max_peers = 16;
};

std::string encode_hand_over(const HandOver& message);
Result<HandOver> decode_hand_over(std::string_view text);

class InstanceGuard {
 public:
  enum class Role { Primary, HandedOver, Alone, Blocked };

  // `on_hand_over` runs on the guard's own thread, once per accepted message.
  static std::unique_ptr<InstanceGuard> acquire(const std::filesystem::path& dir,
                                                const std::string& identifier, const HandOver& self,
                                                std::function<void(HandOver)> on_hand_over,
                                                HandOverLimits limits = {});
  ~InstanceGuard();

  // Primary: this process is the running instance. HandedOver: another one
  // runs and has the message. Alone: no guard could be set up; the process
  // goes on as an ordinary one. Blocked: another instance holds the guard but
  // did not take the message in time; this process must not go on.
  Role role() const { return role_; }
  // Why a Blocked start could not hand over.
  const std::string& failure() const { return failure_; }

 private:
  InstanceGuard() = default;
  void serve();

  Role role_ = Role::Alone;
  std::string failure_;
  HandOverLimits limits_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int wake_fd_[2] = {-1, -1};
  std::function<void(HandOver)> on_hand_over_;
  std::thread server_;
};

// Sends one message to the socket and waits for its confirmation, each step
// within `limit`.
Status send_hand_over(const std::filesystem::path& socket_path, const std::string& payload,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(2000));

}  // namespace tw::shell
