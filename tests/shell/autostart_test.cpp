/*
 * Takes an autostart entry through its whole life in a scratch directory, reading the written file
 * back from disk, and checks the quoting of Exec arguments separately, on plain strings.
 */
#include "platform/shell/autostart.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace tw::shell {
namespace {

TEST(Autostart, EnableWritesTheEntryQueryFindsItDisableRemovesIt) {
  auto dir =
      std::filesystem::temp_directory_path() / ("tw-autostart-" + std::to_string(::getpid()));
  // Clears what an aborted run with the same process id may have left, which would break the check
  // that nothing is enabled yet.
  std::filesystem::remove_all(dir);
  AutostartEntry entry(dir, "com.mossbay.tidewick", "TidewickTool", "/opt/tw/tidewick-tool",
                       {"--minimized"});
  EXPECT_EQ(entry.path(), dir / "autostart" / "com.mossbay.tidewick.desktop");
  EXPECT_FALSE(entry.is_enabled());
  ASSERT_TRUE(entry.enable());
  EXPECT_TRUE(entry.is_enabled());
  std::ifstream in(entry.path());
  std::stringstream text;
  text << in.rdbuf();
  // The leading newline ties Exec to the start of a line.
  EXPECT_NE(text.str().find("\nExec=/opt/tw/tidewick-tool --minimized\n"), std::string::npos);
  EXPECT_NE(text.str().find("[Desktop Entry]\nType=Application\n"), std::string::npos);
  ASSERT_TRUE(entry.enable());  // twice is the same as once
  ASSERT_TRUE(entry.disable());
  EXPECT_FALSE(entry.is_enabled());
  EXPECT_TRUE(entry.disable());  // nothing to remove is not an error
  std::filesystem::remove_all(dir);
}

TEST(Autostart, ExecArgumentsAreQuotedByTheDesktopEntryRules) {
  EXPECT_EQ(desktop_exec_arg("/usr/bin/tool"), "/usr/bin/tool");
  EXPECT_EQ(desktop_exec_arg("/home/a b/tool"), "\"/home/a b/tool\"");
  // Two layers of escaping: quoting puts one backslash before $ or a backtick, and the file's
  // string escaping doubles it, so two backslashes stand there.
  EXPECT_EQ(desktop_exec_arg("/x/$HOME`"), "\"/x/\\\\$HOME\\\\`\"");
  EXPECT_EQ(desktop_exec_arg("/x/100%"), "\"/x/100%%\"");
  EXPECT_EQ(desktop_exec_arg("/x/\"q\""), "\"/x/\\\\\"q\\\\\"\"");
  EXPECT_EQ(desktop_exec_arg(""), "\"\"");
}

}  // namespace
}  // namespace tw::shell
