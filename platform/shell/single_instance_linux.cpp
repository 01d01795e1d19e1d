/*
 * Decides whether a starting process becomes the running instance or passes its arguments to the
 * one already there. acquire() tries a file lock without blocking: the winner binds a Unix socket
 * and runs serve() on a thread, while the loser sends its encoded HandOver to that socket and
 * retries until a time limit. One connection carries one message: the sender writes JSON, shuts
 * its writing side and waits for a one-byte confirmation. The destructor wakes the thread through
 * a pipe and joins it before it closes the descriptors that thread uses.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/json.h"
#include "platform/shell/single_instance.h"

namespace tw::shell {

namespace {

using Clock = std::chrono::steady_clock;

bool fill_address(const std::filesystem::path& path, sockaddr_un& addr) {
  std::string p = path.string();
  // The terminating zero must fit as well: with Linux's 108-byte sun_path, 107 bytes is the
  // longest path accepted.
  if (p.size() >= sizeof(addr.sun_path)) return false;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return true;
}

void set_timeouts(int fd, std::chrono::milliseconds limit) {
  timeval tv{};
  // 1500 ms becomes 1 s and 500000 us. A limit of zero would mean no timeout at all to the kernel.
  tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  // Applies to each blocking call, not to the exchange as a whole. On Linux the send timeout also
  // bounds connect().
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// One connection being served: what it sent so far and when it must be done.
struct Peer {
  int fd = -1;
  Clock::time_point deadline;
  std::string received;
};

}  // namespace

std::string encode_hand_over(const HandOver& message) {
  json::Value v;
  v["args"] = message.args;
  v["cwd"] = message.cwd;
  return json::to_text(v);
}

Result<HandOver> decode_hand_over(std::string_view text) {
  // The last argument makes bad text a discarded value instead of an exception; serve() has no
  // handler, so a throw there would end the process.
  auto v = json::Value::parse(text, nullptr, false);
  if (v.is_discarded() || !v.is_object() || !v.contains("args") || !v["args"].is_array() ||
      !v.contains("cwd") || !v["cwd"].is_string())
    return err("malformed hand-over");
  HandOver out;
  for (const auto& a : v["args"]) {
    if (!a.is_string()) return err("malformed hand-over");
    out.args.push_back(a.get<std::string>());
  }
  out.cwd = v["cwd"].get<std::string>();
  return out;
}

Status send_hand_over(const std::filesystem::path& socket_path, const std::string& payload,
                      std::chrono::milliseconds limit) {
  sockaddr_un addr{};
  if (!fill_address(socket_path, addr)) return err("socket path too long");
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return err(std::strerror(errno));
  set_timeouts(fd, limit);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // Saved before close(), which may overwrite errno.
    std::string e = std::strerror(errno);
    ::close(fd);
    return err("cannot reach the running instance: " + e);
  }
  std::size_t sent = 0;
  while (sent < payload.size()) {
    ssize_t n = ::send(fd, payload.data() + sent, payload.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // An expired send timeout arrives here as -1, so a stalled receiver ends the attempt.
    if (n <= 0) {
      ::close(fd);
      return err("hand-over not accepted in time");
    }
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  // The running instance answers once it has the whole message.
  char ack = 0;
  ssize_t n = 0;
  do {
    n = ::recv(fd, &ack, 1, 0);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  // Zero means the other side closed without confirming, as it does for a malformed message; a
  // negative result covers the timeout.
  if (n != 1) return err("the running instance did not confirm the hand-over");
  return {};
}

std::unique_ptr<InstanceGuard> InstanceGuard::acquire(const std::filesystem::path& dir,
                                                      const std::string& identifier,
                                                      const HandOver& self,
                                                      std::function<void(HandOver)> on_hand_over,
                                                      HandOverLimits limits) {
  std::unique_ptr<InstanceGuard> guard(new InstanceGuard());
  guard->on_hand_over_ = std::move(on_hand_over);
  guard->limits_ = limits;
  auto lock_path = dir / (identifier + ".lock");
  auto socket_path = dir / (identifier + ".sock");

  guard->lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (guard->lock_fd_ < 0) return guard;  // Alone
  // The kernel drops this lock when the process ends, even by a crash, so the lock file can stay
  // on disk and its mere existence means nothing.
  if (::flock(guard->lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(guard->lock_fd_);
    guard->lock_fd_ = -1;
    // A held lock means a running instance, even one that is just starting
    // or is busy: try again until the overall limit, and never run beside it.
    const std::string payload = encode_hand_over(self);
    // Checked only after a failed attempt, so at least one is made and the last may run past the
    // limit.
    const auto give_up = Clock::now() + limits.overall;
    for (;;) {
      // The winner may hold the lock before its socket exists; connect then fails at once and the
      // pause below gives it time.
      auto sent = send_hand_over(socket_path, payload, limits.attempt);
      if (sent) {
        guard->role_ = Role::HandedOver;
        return guard;
      }
      guard->failure_ = sent.error();
      if (Clock::now() >= give_up) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    guard->role_ = Role::Blocked;
    return guard;
  }

  // We hold the lock: any socket file left is from a crashed instance.
  ::unlink(socket_path.c_str());
  sockaddr_un addr{};
  // Non-blocking, so that the accept loop in serve() stops when the queue is empty instead of
  // hanging there.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0 || !fill_address(socket_path, addr)) {
    if (fd >= 0) ::close(fd);
    // No thread is started, so later starts find the lock held, reach nobody and end as Blocked.
    guard->role_ = Role::Primary;  // unique all the same, only unreachable
    return guard;
  }
  // The mask gives the socket file owner-only rights from its creation. It belongs to the whole
  // process, hence the old one returns right after bind().
  mode_t old = ::umask(0077);
  int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old);
  if (bound != 0 || ::listen(fd, 64) != 0 || ::pipe2(guard->wake_fd_, O_CLOEXEC) != 0) {
    ::close(fd);
    guard->role_ = Role::Primary;
    return guard;
  }
  guard->listen_fd_ = fd;
  guard->role_ = Role::Primary;
  // Started last, because serve() reads the descriptors, limits and callback without a lock. The
  // raw pointer stays valid since the destructor joins the thread.
  guard->server_ = std::thread([g = guard.get()] { g->serve(); });
  return guard;
}

// Serves every connection at once, each within its own deadline, so that no
// peer (idle, slow, oversized or garbage) holds up the next one.
void InstanceGuard::serve() {
  std::vector<Peer> peers;
  auto drop = [&](std::size_t i) {
    ::close(peers[i].fd);
    peers.erase(peers.begin() + static_cast<std::ptrdiff_t>(i));
  };
  for (;;) {
    auto now = Clock::now();
    // Backwards, because erasing a peer moves only those behind it.
    for (std::size_t i = peers.size(); i-- > 0;)
      if (peers[i].deadline <= now) drop(i);
    // With no peers poll() waits without limit; otherwise until the nearest deadline. Rounding up
    // matters: 0.4 ms left gives 1, where cutting to 0 would spin.
    int wait_ms = -1;
    for (const auto& p : peers) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(p.deadline - now).count();
      int ms = static_cast<int>(std::max<long long>(left, 0));
      if (wait_ms < 0 || ms < wait_ms) wait_ms = ms;
    }

    std::vector<pollfd> fds = {{listen_fd_, POLLIN, 0}, {wake_fd_[0], POLLIN, 0}};
    for (const auto& p : peers)
      fds.push_back({p.fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), wait_ms) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) break;

    // Peer i is fds[i + 2]; going backwards keeps the lower indexes valid.
    for (std::size_t i = peers.size(); i-- > 0;) {
      if (!fds[i + 2].revents) continue;
      char buf[4096];
      ssize_t n = ::recv(peers[i].fd, buf, sizeof buf, 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (n > 0) {
        peers[i].received.append(buf, static_cast<std::size_t>(n));
        // Exactly 65536 bytes are still accepted; one more drops the peer, unconfirmed.
        if (peers[i].received.size() > kHandOverMaxBytes) drop(i);
        continue;
      }
      if (n == 0) {  // the peer is done: the whole message is there
        auto message = decode_hand_over(peers[i].received);
        if (message) {
          // Confirmed before the callback runs, so the sender does not wait for it. The callback
          // shares this thread and should return soon: no peer is served meanwhile.
          char ack = '1';
          (void)!::send(peers[i].fd, &ack, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
          if (on_hand_over_) on_hand_over_(std::move(*message));
        }
      }
      drop(i);
    }

    // New peers come after the loop above, since they have no entry in this round's fds.
    if (fds[0].revents & POLLIN) {
      for (;;) {
        int peer = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (peer < 0) break;
        // Only our own user may hand over.
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
            cred.uid != ::getuid()) {
          ::close(peer);
          continue;
        }
        if (peers.size() >= limits_.max_peers) drop(0);  // the oldest has had the most time
        peers.push_back({peer, Clock::now() + limits_.per_connection, {}});
      }
    }
  }
  for (const auto& p : peers)
    ::close(p.fd);
}

InstanceGuard::~InstanceGuard() {
  if (server_.joinable()) {
    // The byte's value is never read; the pipe becoming readable is the signal.
    char b = 'x';
    (void)!::write(wake_fd_[1], &b, 1);
    server_.join();
  }
  // The lock goes last, so a successor cannot win it while this socket still listens. The socket
  // file stays for that successor to unlink.
  for (int fd : {listen_fd_, wake_fd_[0], wake_fd_[1], lock_fd_})
    if (fd >= 0) ::close(fd);
}

}  // namespace tw::shell
