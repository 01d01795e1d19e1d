// The machine identifier with stand-ins of its library: which cached values
// are taken as they are, what each library status and loading failure
// answers, and the best-effort cache beside it.
#include "commands/telemetry/machine_id.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "base/command_table.h"
#include "tests/commands/telemetry/telemetry_test_support.h"
#include "tests/fakes/files.h"
#include "tests/fakes/recording.h"

namespace tw::commands::telemetry {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFromLibrary = "000102030405060708090A0B0C0D0E0F";

class MachineIdTest : public telemetry_testing::LoggedTest {
 protected:
  // Cache and library both lie where the test wants them. `library` can also hold an error instead
  // of a path, which the loading test uses.
  PcidPlaces places(fs::path library = TW_FAKE_MACHINE_ID_LIBRARY) const {
    PcidPlaces p;
    p.cache_file = cache;
    p.library = library;
    return p;
  }
  fakes::TempDir home;
  fs::path cache = home / ".tidewick" / "pcid";
  fs::path absent_library = home / "nowhere" / "vorlan.so";
};

TEST_F(MachineIdTest, ValidCacheIsReturnedAsStoredAndAnythingElseIsReplaced) {
  struct Case {
    const char* label;
    std::string content;
    std::optional<std::string> cached;
  };
  const std::string upper = "0123456789ABCDEF0123456789ABCDEF";
  const std::string lower = "0123456789abcdef0123456789abcdef";
  // Valid means 32 hex digits once the surrounding white space, Unicode spaces included, is
  // trimmed; the case of the letters is kept. Several bad rows have the right length on purpose:
  // letter_g is 31 digits and a G, inner_space is 16 + 1 + 15 characters, and the 16 two-byte
  // characters make 32 bytes, so counting alone would accept them.
  const Case cases[] = {
      {"upper", upper, upper},
      {"lower_kept_lower", lower, lower},
      {"line_feed", upper + "\n", upper},
      {"unicode_spaces", "\u3000\t" + lower + "\r\n\u00A0", lower},
      {"31_digits", upper.substr(1), std::nullopt},
      {"33_digits", upper + "0", std::nullopt},
      {"letter_g", upper.substr(1) + "G", std::nullopt},
      {"inner_space", upper.substr(0, 16) + " " + upper.substr(17), std::nullopt},
      {"not_utf8", upper.substr(2) + "\xC3\x28", std::nullopt},
      {"16_two_byte_chars", "éééééééééééééééé", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    fakes::write_text(cache, c.content);
    EXPECT_EQ(read_cached_pcid(cache), c.cached) << c.label;
    if (c.cached) {
      // The library is never asked: here there is none to ask.
      auto pcid = generate_pcid(places(absent_library));
      ASSERT_TRUE(pcid.ok()) << c.label << ": " << pcid.error();
      EXPECT_EQ(pcid.value(), *c.cached) << c.label;
      // A cache hit leaves the file alone, including the white space that was trimmed from the
      // returned value.
      EXPECT_EQ(fakes::slurp(cache), c.content) << c.label;
    } else {
      // A bad cache is no error: the library is asked and its answer overwrites the file.
      auto pcid = generate_pcid(places());
      ASSERT_TRUE(pcid.ok()) << c.label << ": " << pcid.error();
      EXPECT_EQ(pcid.value(), kFromLibrary) << c.label;
      EXPECT_EQ(fakes::slurp(cache), kFromLibrary) << c.label;  // no line break
    }
  }
}

TEST_F(MachineIdTest, LibraryStatusDecidesAndOnlySuccessIsCached) {
  struct Case {
    const char* status;
    std::optional<std::string> error;
  };
  // Zero and one both count as success; the negative statuses are errors that quote the number,
  // down to the smallest 32-bit value.
  const Case cases[] = {
      {"-1", "VorlanGetIdentify 返回错误码: -1"},
      {"-2147483648", "VorlanGetIdentify 返回错误码: -2147483648"},
      {"1", std::nullopt},
      {"0", std::nullopt},
  };
  for (const auto& c : cases) {
    fakes::EnvGuard status("TW_FAKE_MACHINE_ID_STATUS", c.status);
    auto pcid = generate_pcid(places());
    if (c.error) {
      ASSERT_FALSE(pcid.ok()) << c.status;
      EXPECT_EQ(pcid.error(), *c.error);
      // A failed call must leave no cache behind, or the next call would accept it as a valid
      // identifier.
      EXPECT_FALSE(fs::exists(cache)) << c.status;
    } else {
      ASSERT_TRUE(pcid.ok()) << c.status << ": " << pcid.error();
      EXPECT_EQ(pcid.value(), kFromLibrary);
      EXPECT_EQ(fakes::slurp(cache), kFromLibrary);
      // The folder created for the cache is the user's alone.
      EXPECT_EQ(fs::status(cache.parent_path()).permissions() & fs::perms::all, fs::perms(0700));
      // Without this the next row would be answered from the cache and its status would never be
      // looked at.
      fs::remove(cache);
    }
  }
}

TEST_F(MachineIdTest, LoadingFailuresNameTheLibrary) {
  const fs::path not_a_library = home / "broken" / "vorlan.so";
  // The file exists, so the search succeeds and the failure comes from loading it.
  fakes::write_text(not_a_library, "this is no shared object");
  struct Case {
    Result<fs::path> library;
    std::string error_start;
  };
  // One row for each step that can fail: finding the file, loading it, and looking up its
  // function. In the last row the place itself is unknown, and that error is passed on unchanged.
  const Case cases[] = {
      {absent_library, "vorlan.so not found, searched: " + absent_library.string()},
      {not_a_library, "Failed to load vorlan.so (" + not_a_library.string() + "): dlopen failed: "},
      {fs::path(TW_FAKE_MACHINE_ID_NO_EXPORT),
       "Failed to get VorlanGetIdentify symbol: dlsym failed: "},
      {err("Failed to get exe directory"), "Failed to get exe directory"},
  };
  for (const auto& c : cases) {
    PcidPlaces p = places();
    p.library = c.library;
    auto pcid = generate_pcid(p);
    ASSERT_FALSE(pcid.ok()) << c.error_start;
    // Only the start is compared, because what follows "dlopen failed: " or "dlsym failed: " is
    // the system loader's own text.
    EXPECT_EQ(pcid.error().substr(0, c.error_start.size()), c.error_start) << pcid.error();
    EXPECT_FALSE(fs::exists(cache));
  }
}

TEST_F(MachineIdTest, CacheThatCannotBeWrittenOnlyWarns) {
  PcidPlaces no_cache = places();
  // No cache path at all, as when the home folder is unknown.
  no_cache.cache_file.reset();
  // Called twice because nothing can be remembered between the calls, and the second must succeed
  // like the first.
  for (int call = 0; call < 2; ++call) {
    auto pcid = generate_pcid(no_cache);
    ASSERT_TRUE(pcid.ok()) << pcid.error();
    EXPECT_EQ(pcid.value(), kFromLibrary);
  }
  EXPECT_NE(new_log().find("[WARN][tidewick_app_lib::commands::pcid] [pcid] 写入缓存失败: "
                           "Failed to determine cache path\n"),
            std::string::npos);

  fakes::write_text(home / "file", "x");
  PcidPlaces blocked = places();
  // The parent of this path is a plain file, so the cache folder cannot be created and the system
  // reports error 17.
  blocked.cache_file = home / "file" / "pcid";
  ASSERT_TRUE(generate_pcid(blocked).ok());
  EXPECT_NE(new_log().find("[pcid] 写入缓存失败: Failed to create directory: File exists (os error "
                           "17)"),
            std::string::npos);
}

TEST_F(MachineIdTest, CachePathFollowsTheUserProfileFolder) {
  struct Case {
    std::optional<std::string> home;
    std::optional<fs::path> path;
  };
  // Only an absolute HOME gives a path. Unset, empty and relative values give none, so the cache
  // never lands in the current folder.
  const Case cases[] = {
      {"/home/ann", fs::path("/home/ann/.tidewick/pcid")},
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"relative/home", std::nullopt},
  };
  for (const auto& c : cases) {
    fakes::EnvGuard guard("HOME", c.home);
    EXPECT_EQ(pcid_cache_path(), c.path) << c.home.value_or("(unset)");
  }
}

// Through the program's table: the library is looked for beside the running
// executable (this test binary, which has none), and the cache under HOME.
TEST_F(MachineIdTest, CommandsUseTheExecutableFolderAndHome) {
  fakes::EnvGuard guard("HOME", home.path().string());
  cmd::CommandTable table;
  register_machine_id_commands(table);
  auto call = [&](const char* name) {
    auto [inv, responder] = fakes::make_call(name, json::Value::object());
    EXPECT_TRUE(table.dispatch(std::move(inv), {}));
    return *responder->answer();
  };

  // Asking for the cached value reports a missing one as null, not as an error, and creates no
  // folder.
  EXPECT_EQ(call("get_cached_pcid").json, "null");
  EXPECT_FALSE(fs::exists(home / ".tidewick"));
  // Follows the link to the running binary, so the expected path is right wherever the tests were
  // built.
  const fs::path beside = fs::read_symlink("/proc/self/exe").parent_path() / "vorlan.so";
  for (const char* name : {"generate_pcid", "get_device_id"}) {
    auto answer = call(name);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, cmd::encode_text("vorlan.so not found, searched: " + beside.string()));
  }

  // From here on the missing library no longer matters: all three commands answer from this file,
  // without its line feed and with the lower-case letters kept.
  fakes::write_text(cache, "00112233445566778899aabbccddeeff\n");
  for (const char* name : {"generate_pcid", "get_device_id", "get_cached_pcid"}) {
    auto answer = call(name);
    EXPECT_TRUE(answer.ok) << name;
    EXPECT_EQ(answer.json, "\"00112233445566778899aabbccddeeff\"") << name;
  }
}

}  // namespace
}  // namespace tw::commands::telemetry
