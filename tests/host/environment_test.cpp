// The user's folders: the XDG variables and their fallbacks in the home
// folder, and the rule that a relative value names no folder.
#include "platform/host/environment.h"

#include <gtest/gtest.h>

#include "tests/fakes/env_guard.h"

namespace tw::host {
namespace {

namespace fs = std::filesystem;

struct NoXdg {
  fakes::EnvGuard state{"XDG_STATE_HOME", std::nullopt};
  fakes::EnvGuard config{"XDG_CONFIG_HOME", std::nullopt};
  fakes::EnvGuard cache{"XDG_CACHE_HOME", std::nullopt};
  fakes::EnvGuard data{"XDG_DATA_HOME", std::nullopt};
  fakes::EnvGuard profile{"USERPROFILE", std::nullopt};
};

TEST(UserFolders, FallBackToTheHomeFolder) {
  NoXdg none;
  fakes::EnvGuard home("HOME", "/home/u");
  EXPECT_EQ(local_data_dir(), fs::path("/home/u/.local/state"));
  EXPECT_EQ(config_dir(), fs::path("/home/u/.config"));
  EXPECT_EQ(cache_dir(), fs::path("/home/u/.cache"));
  EXPECT_EQ(app_data_dir().value(), fs::path("/home/u/.local/share/com.mossbay.tidewick"));
  fakes::EnvGuard data("XDG_DATA_HOME", "/data");
  EXPECT_EQ(app_data_dir().value(), fs::path("/data/com.mossbay.tidewick"));
}

// A relative or empty value, of HOME or of an XDG variable, names no folder:
// nothing the program keeps may land in the folder it happens to run in.
TEST(UserFolders, ARelativeValueNamesNoFolder) {
  NoXdg none;
  for (const char* value : {"rel", "./home", "", "~/x"}) {
    SCOPED_TRACE(value);
    fakes::EnvGuard home("HOME", value);
    EXPECT_EQ(home_folder(), std::nullopt);
    EXPECT_EQ(local_data_dir(), std::nullopt);
    EXPECT_EQ(config_dir(), std::nullopt);
    EXPECT_EQ(cache_dir(), std::nullopt);
    auto data = app_data_dir();
    ASSERT_FALSE(data.ok());
    EXPECT_EQ(data.error(), "neither XDG_DATA_HOME nor HOME names a folder");
  }
  fakes::EnvGuard home("HOME", "/home/u");
  fakes::EnvGuard data("XDG_DATA_HOME", "relative/data");
  EXPECT_EQ(app_data_dir().value(), fs::path("/home/u/.local/share/com.mossbay.tidewick"));
  EXPECT_EQ(absolute_folder(std::nullopt), std::nullopt);
  EXPECT_EQ(absolute_folder("/abs"), fs::path("/abs"));
}

}  // namespace
}  // namespace tw::host
