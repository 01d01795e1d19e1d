// The file-backed registry store: typed values survive a rewrite, names
// compare without case, the machine hive refuses changes, and a broken file
// is reported rather than replaced.
#include "platform/host/registry_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

#include "tests/fakes/temp_dir.h"

namespace tw::host {
namespace {

// The members are initialised in order, so dir must stay declared before store, whose path is
// built from it. GoogleTest makes a new fixture for each test, so no registry file carries over
// from one to the next.
class RegistryStoreTest : public ::testing::Test {
 protected:
  fakes::TempDir dir;
  // The flag false makes the hive writable, and the list names keys that exist before anything has
  // been written.
  RegistryStore store{dir / "hive" / "current_user.json", false, {"Environment"}};
};

TEST_F(RegistryStoreTest, EveryTypeRoundTripsAndNamesIgnoreCase) {
  // The values include edge cases: an empty string inside a list, which must not end it early, and
  // 4294967295, the largest 32-bit number, which a signed type would spoil.
  const std::vector<RegValue> values{RegValue::sz("a;b"), RegValue::expand_sz("%HOME%\\x"),
                                     RegValue::multi_sz({"one", "", "three"}),
                                     RegValue::dword(4294967295u)};
  for (std::size_t i = 0; i < values.size(); ++i)
    ASSERT_TRUE(store.set("Software\\Tidewick", "V" + std::to_string(i), values[i]).ok());
  // A second store on the same file has to get the values from disk, not from anything the first
  // one keeps in memory.
  RegistryStore reopened(store.file(), false);
  for (std::size_t i = 0; i < values.size(); ++i) {
    auto got = reopened.get("software\\TIDEWICK", "v" + std::to_string(i));
    ASSERT_TRUE(got.ok()) << got.error();
    ASSERT_TRUE(got.value().has_value());
    EXPECT_EQ(*got.value(), values[i]) << i;
  }
  // An absent value, or even an absent key, is a successful read with an empty optional; an error
  // is left for real failures.
  EXPECT_FALSE(reopened.get("Software\\Tidewick", "missing").value().has_value());
  EXPECT_FALSE(reopened.get("No\\Such", "V0").value().has_value());
}

TEST_F(RegistryStoreTest, DefaultKeyExistsWithoutAFileAndUpdateNeedsAKey) {
  EXPECT_TRUE(store.key_exists("environment").value());
  EXPECT_FALSE(store.key_exists("Other").value());
  // The callback receives the current value, if there is one, and returns the value to write. This
  // one ignores its input.
  auto keep = [](const std::optional<RegValue>&) -> Result<std::optional<RegValue>> {
    return std::optional<RegValue>(RegValue::sz("x"));
  };
  // Unlike set, which the first test uses on a key that did not exist, update does not create the
  // key and fails at the Open stage.
  auto missing_key = store.update("Other", "Path", keep);
  ASSERT_FALSE(missing_key.ok());
  EXPECT_EQ(missing_key.error().stage, RegistryStore::UpdateError::Stage::Open);
  ASSERT_TRUE(store.update("Environment", "Path", keep).ok());
  EXPECT_EQ(store.get("Environment", "PATH").value()->text, "x");
}

TEST_F(RegistryStoreTest, UpdateKeepsTheSpellingAndCanLeaveTheValue) {
  ASSERT_TRUE(store.set("Environment", "Path", RegValue::expand_sz("a")).ok());
  // An empty optional from the callback means leave the value alone, and update then returns false
  // to say that nothing changed.
  auto unchanged =
      store.update("ENVIRONMENT", "PATH",
                   [](const std::optional<RegValue>& v) -> Result<std::optional<RegValue>> {
                     EXPECT_EQ(v->type, RegType::ExpandSz);
                     return std::optional<RegValue>();
                   });
  ASSERT_TRUE(unchanged.ok());
  EXPECT_FALSE(unchanged.value());
  // Lookups ignore case and would hide a changed spelling, so the raw text is searched instead.
  std::ifstream in(store.file());
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("\"Path\""), std::string::npos);
  EXPECT_EQ(text.find("\"PATH\""), std::string::npos);
}

TEST_F(RegistryStoreTest, BrokenFileIsReportedAndLeftAlone) {
  std::filesystem::create_directories(store.file().parent_path());
  // The file is broken at three depths: no JSON at all, keys of the wrong kind, and a well-formed
  // entry with a type the store does not take.
  for (const char* broken : {"not json", "{\"keys\": 5}",
                             "{\"keys\": {\"Environment\": {\"Path\": "
                             "{\"type\": \"REG_BINARY\", \"data\": 1}}}}"}) {
    // The temporary stream is closed at the end of this statement, so the whole text is on disk
    // before update reads it.
    std::ofstream(store.file(), std::ios::trunc) << broken;
    auto r = store.update("Environment", "Path",
                          [](const std::optional<RegValue>&) -> Result<std::optional<RegValue>> {
                            return std::optional<RegValue>(RegValue::sz("replaced"));
                          });
    ASSERT_FALSE(r.ok()) << broken;
    std::ifstream in(store.file());
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, broken);
  }
}

TEST_F(RegistryStoreTest, MachineHiveIsReadOnly) {
  // Here the flag is true: the refused write must not even create the file, yet the default key
  // still reads as present.
  RegistryStore machine(dir / "machine.json", true, {"Software"});
  EXPECT_FALSE(machine.set("Software", "X", RegValue::dword(1)).ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "machine.json"));
  EXPECT_TRUE(machine.key_exists("Software").value());
}

// Eight threads make ten updates each on one shared store, so the count must end at 80. If reading
// and writing back were not one step, two threads could both turn 5 into 6 and the total would
// fall short.
TEST_F(RegistryStoreTest, ConcurrentUpdatesLoseNothing) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        auto r =
            store.update("Environment", "Count",
                         [](const std::optional<RegValue>& v) -> Result<std::optional<RegValue>> {
                           return std::optional<RegValue>(RegValue::dword(v ? v->number + 1 : 1));
                         });
        // In a lambda, ASSERT_TRUE returns only from the lambda: a failure ends this thread's
        // loop, and the test goes on to the joins.
        ASSERT_TRUE(r.ok());
      }
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(store.get("Environment", "Count").value()->number, 80u);
}

}  // namespace
}  // namespace tw::host
