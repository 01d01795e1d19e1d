#include "platform/shell/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace tw::shell {
namespace {

namespace fs = std::filesystem;

struct Inbox {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<HandOver> got;
  void push(HandOver m) {
    std::lock_guard lock(mu);
    got.push_back(std::move(m));
    cv.notify_all();
  }
  std::vector<HandOver> wait_for(std::size_t n) {
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return got.size() >= n; });
    return got;
  }
};

struct GuardTest : ::testing::Test {
  fs::path dir =
      fs::temp_directory_path() / ("tw-si-" + std::to_string(::getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  GuardTest() {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~GuardTest() override { fs::remove_all(dir); }
  fs::path socket() const { return dir / "com.example.app.sock"; }
  std::unique_ptr<InstanceGuard> start(const HandOver& self, Inbox* inbox,
                                       HandOverLimits limits = kQuick) {
    return InstanceGuard::acquire(
        dir, "com.example.app", self,
        [inbox](HandOver m) {
          if (inbox) inbox->push(std::move(m));
        },
        limits);
  }
  // A raw connection to the running instance's socket.
  int connect_raw() const {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socket().c_str());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
  }
  // Short limits keep the tests quick; the program uses the defaults.
  static constexpr HandOverLimits kQuick{std::chrono::milliseconds(400),
                                         std::chrono::milliseconds(400),
                                         std::chrono::milliseconds(1500), 4};
};

TEST(HandOverMessage, RoundTripsAndRejectsMalformedText) {
  HandOver m{{"/usr/bin/prog", "--minimized", "带空格 的参数", ""}, "/home/u/文件"};
  EXPECT_EQ(decode_hand_over(encode_hand_over(m)).value(), m);
  for (const char* bad : {"", "{}", "[]", R"({"args":"x","cwd":""})", R"({"args":[1],"cwd":""})",
                          R"({"args":[]})", "not json"})
    EXPECT_FALSE(decode_hand_over(bad)) << bad;
}

TEST_F(GuardTest, SecondStartHandsItsArgumentsToTheFirst) {
  Inbox inbox;
  auto first = start({{"prog"}, "/a"}, &inbox);
  ASSERT_EQ(first->role(), InstanceGuard::Role::Primary);
  struct stat st {};
  ASSERT_EQ(::stat(socket().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);  // owner-only

  HandOver second_args{{"prog", "--minimized", "x y"}, "/somewhere/else"};
  auto second = start(second_args, nullptr);
  EXPECT_EQ(second->role(), InstanceGuard::Role::HandedOver);
  auto got = inbox.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], second_args);
}

TEST_F(GuardTest, StaleSocketOfACrashedInstanceDoesNotBlockAStart) {
  // A socket file nobody listens on, and a lock file nobody holds.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket().c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  { std::ofstream(dir / "com.example.app.lock"); }

  Inbox inbox;
  auto first = start({{"prog"}, "/"}, &inbox);
  EXPECT_EQ(first->role(), InstanceGuard::Role::Primary);
  auto second = start({{"prog", "again"}, "/"}, nullptr);
  EXPECT_EQ(second->role(), InstanceGuard::Role::HandedOver);
  EXPECT_EQ(inbox.wait_for(1).size(), 1u);
}

TEST_F(GuardTest, OversizedMalformedAndSlowPeersAreDroppedWithoutBlockingTheNext) {
  Inbox inbox;
  auto first = start({{"prog"}, "/"}, &inbox);
  ASSERT_EQ(first->role(), InstanceGuard::Role::Primary);

  // A peer that connects and never writes is given up after the time-out.
  int slow = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket().c_str());
  ASSERT_EQ(::connect(slow, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  HandOver big{{std::string(kHandOverMaxBytes + 10, 'a')}, "/"};
  EXPECT_FALSE(send_hand_over(socket(), encode_hand_over(big)));
  EXPECT_FALSE(send_hand_over(socket(), "{not json"));
  HandOver ok{{"prog", "last"}, "/"};
  EXPECT_TRUE(send_hand_over(socket(), encode_hand_over(ok)));
  ::close(slow);

  auto got = inbox.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], ok);
}

// While the lock is held a second start never runs as a second instance,
// even when the running one cannot be reached at all.
TEST_F(GuardTest, AnUnreachableRunningInstanceStillStopsASecondOne) {
  auto holder = start({{"prog"}, "/"}, nullptr);
  ASSERT_EQ(holder->role(), InstanceGuard::Role::Primary);
  fs::remove(socket());
  auto began = std::chrono::steady_clock::now();
  auto second = start({{"prog"}, "/"}, nullptr);
  EXPECT_EQ(second->role(), InstanceGuard::Role::Blocked);
  EXPECT_NE(second->failure().find("cannot reach the running instance"), std::string::npos)
      << second->failure();
  EXPECT_GE(std::chrono::steady_clock::now() - began, kQuick.overall);
}

// Local peers that connect and stay idle, drip bytes, send too much, send
// garbage or crowd the socket never keep a second start from being heard,
// and each of them is cut off at the per-connection deadline.
TEST_F(GuardTest, HostilePeersNeverLetASecondStartRunAsASecondInstance) {
  Inbox inbox;
  auto first = start({{"prog"}, "/"}, &inbox);
  ASSERT_EQ(first->role(), InstanceGuard::Role::Primary);

  std::vector<int> idle;
  for (int i = 0; i < 10; ++i)  // more than the instance serves at once
    idle.push_back(connect_raw());
  int garbage = connect_raw();
  ASSERT_EQ(::send(garbage, "\x00\xff{{", 4, MSG_NOSIGNAL), 4);
  int oversized = connect_raw();
  std::string big(kHandOverMaxBytes + 100, 'x');
  std::atomic<bool> stop{false};
  std::thread filler([&] {
    std::size_t sent = 0;
    while (!stop && sent < big.size()) {
      ssize_t n =
          ::send(oversized, big.data() + sent, big.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0)
        sent += static_cast<std::size_t>(n);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  int slow = connect_raw();
  std::thread dripper([&] {
    while (!stop) {
      if (::send(slow, "{", 1, MSG_NOSIGNAL) != 1) break;  // cut off: done
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });

  HandOver second_args{{"prog", "--second"}, "/x"};
  auto second = start(second_args, nullptr);
  EXPECT_EQ(second->role(), InstanceGuard::Role::HandedOver) << second->failure();
  auto got = inbox.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], second_args);

  // The dripping peer was cut off at its deadline, not served forever.
  auto began = std::chrono::steady_clock::now();
  dripper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3));
  stop = true;
  filler.join();
  // An idle peer got no confirmation and was closed.
  char b = 0;
  EXPECT_EQ(::recv(idle.back(), &b, 1, 0), 0);
  for (int fd : idle)
    ::close(fd);
  for (int fd : {garbage, oversized, slow})
    ::close(fd);

  // And the instance goes on serving the next start.
  auto third = start({{"prog", "--third"}, "/"}, nullptr);
  EXPECT_EQ(third->role(), InstanceGuard::Role::HandedOver);
  EXPECT_EQ(inbox.wait_for(2).size(), 2u);
}

}  // namespace
}  // namespace tw::shell
