// The platform update check against fixture tools folders.
#include "commands/upgrade/update_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/json.h"
#include "tests/fakes/files.h"
#include "tests/fakes/temp_dir.h"

namespace tw::commands::upgrade {
namespace {

namespace fs = std::filesystem;
using fakes::write_text;

// The fixture manifest and the calls to check_cli_update share this key, so the results do not
// depend on the machine the tests run on.
constexpr const char* kPackageKey = "linux-x64";

// A manifest with the runtime and the platform, each with a package for
// `key` unless told otherwise.
std::string manifest(const std::string& base, const std::string& node_version,
                     const std::string& platform_version, bool node_package = true,
                     bool platform_package = true) {
  json::Value m{{"cdn_base_url", base}, {"updated_at", "2026-01-05"}};
  // Starts as an explicit object, so a manifest without the package still carries a "packages" map
  // and not a missing value.
  json::Value node_packages = json::Value::object();
  if (node_package)
    node_packages[kPackageKey] = {{"url", "node/node-v" + node_version + "-linux-x64.tar.xz"},
                                  {"size", 30000000},
                                  {"sha256", "aa"}};
  // Stays in whatever `node_package` says. Without the linux-x64 entry the map is therefore not
  // empty, and the lookup has to fail on the key itself. Picking this entry by mistake would show
  // up as a size of 1 in the total.
  node_packages["win-x64"] = {{"url", "node/win.zip"}, {"size", 1}, {"sha256", "ff"}};
  json::Value platform_packages = json::Value::object();
  if (platform_package)
    platform_packages[kPackageKey] = {
        {"url", "deps/linux.tar.zst"}, {"size", 90000000}, {"sha256", "bb"}};
  m["node"] = {{"version", node_version}, {"packages", node_packages}};
  m["tidewick_with_deps"] = {{"version", platform_version}, {"packages", platform_packages}};
  return m.dump();
}

// Leaves the two traces the check reads. The runtime's version stands in the folder name alone, so
// its executable may be empty, while the platform's version comes from the "version" field of its
// package.json.
void install(const fs::path& tools, const std::string& node_version,
             const std::string& platform_version) {
  write_text(tools / ("node-v" + node_version + "-linux-x64") / "bin" / "node", "");
  write_text(tools / "tidewick/node_modules/tidewick/package.json",
             R"({"name":"tidewick","version":")" + platform_version + R"("})");
}

// Compares the answer as finished text, which pins member order and the null of an absent version
// as well as the values.
std::string answer(const UpdateCheckResult& r) {
  json::Record j = r;
  return j.dump();
}

TEST(CheckCliUpdate, NothingDeployedListsEveryComponent) {
  // No tools folder at all means nothing is installed, so both components are listed with a null
  // current version. The total is 30000000 + 90000000 = 120000000.
  auto r = check_cli_update(manifest("https://cdn.example/", "22.14.0", "2026.1.6"), std::nullopt,
                            kPackageKey);
  ASSERT_TRUE(r) << r.error();
  // Members in their declared order; the base's "/" is kept at the join.
  EXPECT_EQ(answer(*r),
            R"({"has_update":true,"components":[)"
            R"({"name":"node","current_version":null,"target_version":"22.14.0",)"
            R"("download_url":"https://cdn.example//node/node-v22.14.0-linux-x64.tar.xz",)"
            R"("size":30000000,"sha256":"aa"},)"
            R"({"name":"tidewick","current_version":null,"target_version":"2026.1.6",)"
            R"("download_url":"https://cdn.example//deps/linux.tar.zst","size":90000000,)"
            R"("sha256":"bb"}],"total_download_size":120000000})");
}

TEST(CheckCliUpdate, ComparesWithWhatIsInstalled) {
  struct Case {
    const char* what;
    std::string installed_node, installed_platform;
    std::string offered_node, offered_platform;
    bool node_package, platform_package;
    std::string names;  // listed components, "," joined
    std::uint64_t total;
  };
  // The two components differ when the manifest has no package for the key. Runtime 20.0.0 against
  // 22.14.0 is dropped and leaves no update, while platform 2026.1.5 against 2026.1.6 stays listed
  // and adds 0 to the total.
  const Case cases[] = {
      {"up to date", "22.14.0", "2026.1.6", "22.14.0", "2026.1.6", true, true, "", 0},
      {"installed newer than offered", "24.0.0", "2026.2.0", "22.14.0", "2026.1.6", true, true, "",
       0},
      {"platform only", "22.14.0", "2026.1.5", "22.14.0", "2026.1.6", true, true, "tidewick",
       90000000},
      {"offered runtime not three numbers", "22.14.0", "2026.1.6", "22.14", "2026.1.6", true, true,
       "node", 30000000},
      {"runtime without a package for this platform is left out", "20.0.0", "2026.1.6", "22.14.0",
       "2026.1.6", false, true, "", 0},
      {"platform without a package is still listed, size 0", "22.14.0", "2026.1.5", "22.14.0",
       "2026.1.6", true, false, "tidewick", 0},
      {"both", "20.0.0", "2026.1.5", "22.14.0", "2026.1.6", true, true, "node,tidewick", 120000000},
  };
  for (const auto& c : cases) {
    // A fresh folder for each row keeps earlier runtimes out. The 24.0.0 of the second row would
    // otherwise outrank the 20.0.0 of the last one and hide its update.
    fakes::TempDir tools;
    install(tools.path(), c.installed_node, c.installed_platform);
    auto r = check_cli_update(manifest("https://cdn.example", c.offered_node, c.offered_platform,
                                       c.node_package, c.platform_package),
                              tools.path(), kPackageKey);
    ASSERT_TRUE(r) << c.what << ": " << r.error();
    std::string names;
    for (const auto& comp : r->components) {
      names += (names.empty() ? "" : ",") + comp.name;
      EXPECT_TRUE(comp.current_version.has_value()) << c.what;
    }
    EXPECT_EQ(names, c.names) << c.what;
    // has_update follows the list and not the size: the row without a platform package has an
    // update with a total of 0.
    EXPECT_EQ(r->has_update, !c.names.empty()) << c.what;
    EXPECT_EQ(r->total_download_size, c.total) << c.what;
  }

  // The listed platform without a package carries empty address and digest.
  fakes::TempDir tools;
  install(tools.path(), "22.14.0", "2026.1.5");
  auto r = check_cli_update(manifest("https://cdn.example", "22.14.0", "2026.1.6", true, false),
                            tools.path(), kPackageKey);
  ASSERT_TRUE(r);
  // Stops here on an empty list, before components[0] is read.
  ASSERT_EQ(r->components.size(), 1u);
  EXPECT_EQ(r->components[0].current_version, "2026.1.5");
  EXPECT_EQ(r->components[0].download_url, "");
  EXPECT_EQ(r->components[0].sha256, "");
}

TEST(CheckCliUpdate, ManifestErrors) {
  // A manifest without its base address is an error, not an empty answer, and the message is
  // compared down to the position.
  auto bad = check_cli_update("{}", std::nullopt, kPackageKey);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "manifest 解析失败: missing field `cdn_base_url` at line 1 column 2");

  // The base address alone is enough. A null "node" and an absent "tidewick_with_deps" both count
  // as nothing offered.
  auto empty = check_cli_update(R"({"cdn_base_url":"x","node":null})", std::nullopt, kPackageKey);
  ASSERT_TRUE(empty);
  EXPECT_EQ(answer(*empty), R"({"has_update":false,"components":[],"total_download_size":0})");

  // Sizes that would wrap around add up to the largest figure instead.
  json::Value m = json::Value::parse(manifest("b", "1.0.0", "1.0.0"));
  // Added to the platform's 90000000, this size would wrap to 89999999. manifest() has fixed
  // sizes, so the parsed text is edited instead.
  m["node"]["packages"][kPackageKey]["size"] = UINT64_MAX;
  auto big = check_cli_update(m.dump(), std::nullopt, kPackageKey);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->total_download_size, UINT64_MAX);
}

}  // namespace
}  // namespace tw::commands::upgrade
