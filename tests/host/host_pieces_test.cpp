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
