#include "platform/shell/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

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
  std::unique_ptr<InstanceGuard> start(const HandOver& self, Inbox* inbox) {
    return InstanceGuard::acquire(dir, "com.example.app", self, [inbox](HandOver m) {
      if (inbox) inbox->push(std::move(m));
    });
  }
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

TEST_F(GuardTest, AnUnreachableRunningInstanceLetsTheStartGoOn) {
  // The lock is held but nobody serves the socket.
  auto holder = start({{"prog"}, "/"}, nullptr);
  ASSERT_EQ(holder->role(), InstanceGuard::Role::Primary);
  fs::remove(socket());
  auto second = start({{"prog"}, "/"}, nullptr);
  EXPECT_EQ(second->role(), InstanceGuard::Role::Alone);
}

}  // namespace
}  // namespace tw::shell
