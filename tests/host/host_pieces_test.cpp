// The small host pieces of the deployment: the loop-back port test, the
// os-release version and the session environment file.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "platform/host/loopback_port.h"
#include "platform/host/os_release.h"
#include "platform/host/session_environment.h"
#include "tests/fakes/temp_dir.h"

namespace tw::host {
namespace {

TEST(LoopbackPort, AListeningSocketMakesThePortTaken) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const auto port = ntohs(addr.sin_port);
  EXPECT_FALSE(can_listen_on_loopback(port));
  ::close(fd);
  EXPECT_TRUE(can_listen_on_loopback(port));
  EXPECT_TRUE(can_listen_on_loopback(0));
}

// A listening socket on `address` with SO_REUSEADDR, as Node.js opens one.
int node_like_listener(in_addr_t address, std::uint16_t port = 0) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(address);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::uint16_t port_of(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

TEST(LoopbackPort, AStoppedServersTimeWaitReadsFreeALiveWildcardListenerTaken) {
  // A server that accepted a connection and closed first: its side of the
  // connection lingers in TIME_WAIT, which does not keep Node.js from listening.
  int server = node_like_listener(INADDR_LOOPBACK);
  ASSERT_GE(server, 0);
  const auto port = port_of(server);
  int client = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  int accepted = ::accept(server, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  ::close(accepted);
  ::close(server);
  char b;
  EXPECT_EQ(::read(client, &b, 1), 0);  // the server's close has arrived
  ::close(client);
  EXPECT_TRUE(can_listen_on_loopback(port));

  // A listener on every address still holds the port, however it was opened.
  int wildcard = node_like_listener(INADDR_ANY, port);
  ASSERT_GE(wildcard, 0);
  EXPECT_FALSE(can_listen_on_loopback(port));
  ::close(wildcard);
}

TEST(OsRelease, VersionIdWithOrWithoutQuotes) {
  EXPECT_EQ(os_version_id_of("NAME=\"Debian\"\nVERSION_ID=\"12\"\n"), "12");
  EXPECT_EQ(os_version_id_of("VERSION_ID=22.04"), "22.04");
  EXPECT_EQ(os_version_id_of("ID=arch\n"), std::nullopt);
  EXPECT_EQ(os_version_id_of("VERSION_ID=\"\"\n"), std::nullopt);
}

TEST(SessionEnvironment, WritesPlainAbsoluteEntriesAndDropsTheRest) {
  fakes::TempDir dir;
  const auto file = dir / "environment.d" / "app.conf";
  ASSERT_TRUE(
      publish_user_path(file, "/opt/node/bin: relative/dir::/with$dollar:/a\"quote:/ok/two/", ':')
          .ok());
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("\nPATH=${PATH}:/opt/node/bin:/ok/two/\n"), std::string::npos) << text;
  ASSERT_TRUE(publish_user_path(file, "relative", ':').ok());
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace tw::host
