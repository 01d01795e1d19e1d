#pragma once
// Shared by the plug-in's tests: calling the exports with C++ texts while catching the trace
// lines they write to standard error, a fixture that keeps every request on the loopback, and a
// bare listener that only records the first bytes a client sends.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "plugin/pulsenote.h"
#include "tests/fakes/env_guard.h"
#include "tests/fakes/http_server.h"

namespace tw::plugin_test {

struct Outcome {
  int result;
  std::string trace;
};

// Runs one call of the plug-in with its trace lines captured.
template <typename Call>
Outcome traced(Call call) {
  testing::internal::CaptureStderr();
  const int result = call();
  return {result, testing::internal::GetCapturedStderr()};
}

inline const pn_utf16* ptr(const std::optional<std::u16string>& text) {
  return text ? text->c_str() : nullptr;
}

inline std::u16string host_of(const tw::fakes::HttpServer& server) {
  const std::string text = "127.0.0.1:" + std::to_string(server.port());
  return std::u16string(text.begin(), text.end());
}

// A loopback port where nothing listens: bound once, then released.
inline std::u16string closed_host() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), size), 0);
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
  ::close(fd);
  const std::string text = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  return std::u16string(text.begin(), text.end());
}

// Keeps libcurl from routing the loopback through a proxy named in the environment.
class PluginTest : public testing::Test {
 protected:
  tw::fakes::EnvGuard no_proxy_{"no_proxy", "*"};
  tw::fakes::EnvGuard no_proxy_upper_{"NO_PROXY", "*"};
  tw::fakes::EnvGuard http_proxy_{"http_proxy", std::nullopt};
  tw::fakes::EnvGuard https_proxy_{"https_proxy", std::nullopt};
  tw::fakes::EnvGuard all_proxy_{"ALL_PROXY", std::nullopt};
};

// Accepts one connection on 127.0.0.1, keeps the first bytes the client sends and closes it: the
// client sees the peer hang up, whatever protocol it spoke.
class FirstBytesListener {
 public:
  FirstBytesListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("cannot listen on the loopback");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      std::array<char, 512> buffer{};
      const ssize_t n = ::recv(client, buffer.data(), buffer.size(), 0);
      if (n > 0) bytes_.assign(buffer.data(), static_cast<std::size_t>(n));
      ::close(client);
    });
  }
  ~FirstBytesListener() {
    stop();
    ::close(fd_);
  }
  FirstBytesListener(const FirstBytesListener&) = delete;
  FirstBytesListener& operator=(const FirstBytesListener&) = delete;

  std::u16string host() const {
    const std::string text = "127.0.0.1:" + std::to_string(port_);
    return std::u16string(text.begin(), text.end());
  }
  // Call once the plug-in has returned: by then a client that connected has been served.
  const std::string& bytes() {
    stop();
    return bytes_;
  }

 private:
  void stop() {
    if (!thread_.joinable()) return;
    ::shutdown(fd_, SHUT_RDWR);  // wakes the accept when no client came
    thread_.join();
  }

  int fd_ = -1;
  unsigned short port_ = 0;
  std::thread thread_;
  std::string bytes_;
};

}  // namespace tw::plugin_test
