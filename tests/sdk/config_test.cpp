/*
 * Exercises reading and editing of a single JSON settings document below the home folder. Most
 * tests store exact text through the fixture, call one function and compare the file afterwards,
 * either byte for byte or parsed. The byte comparison matters where nothing may be written, since
 * a rewrite would change the layout even with equal values. Later tests cover file modes, links,
 * size limits and overlapping edits from processes and threads, and the last ones the key path
 * helpers and the choice of home folder.
 */
#include "commands/tidewick_sdk/config.h"

#include <regex>
#include <thread>

#include "commands/tidewick_sdk/gateway_settings.h"
#include "commands/tidewick_sdk/install_config.h"
#include "platform/host/process.h"
#include "tests/fakes/temp_dir.h"
#include "tests/sdk/sdk_test_support.h"

namespace tw::sdk {
namespace {

namespace fs = std::filesystem;
using json::Value;
using testing::slurp;

class ConfigDoc : public ::testing::Test {
 protected:
  fs::path file() { return home.config_file(); }
  // Stores raw text without going through the writer, so a test can start from malformed JSON or
  // an unusual layout.
  void put(std::string_view text) { testing::write_text(file(), text); }
  testing::PlatformHome home;
};

TEST_F(ConfigDoc, NoDocumentYet) {
  EXPECT_EQ(get_gateway_port(), 18789);
  auto token = read_gateway_token();
  // A missing document yields a default port, but a token has no default, so the read error
  // reaches the caller.
  ASSERT_FALSE(token.ok());
  EXPECT_EQ(token.error(),
            "Failed to read " + file().string() + ": No such file or directory (os error 2)");
  ASSERT_TRUE(set_gateway_port(18800).ok());
  EXPECT_EQ(slurp(file()), "{\n  \"gateway\": {\n    \"port\": 18800\n  }\n}");
  // The first edit creates both the file and its folder, with access for the owner alone.
  EXPECT_EQ(testing::mode_of(file()), 0600u);
  EXPECT_EQ(testing::mode_of(file().parent_path()), 0700u);
}

TEST_F(ConfigDoc, PortTable) {
  struct Case {
    std::string value;
    std::uint16_t port;
  };
  // Only an integer literal from 0 to 65535 is taken. 65536 gives the default instead of wrapping
  // to 0, and 18790.0 or a quoted number gives it too, although the value would fit.
  for (const Case& c :
       {Case{"18790", 18790}, Case{"0", 0}, Case{"65535", 65535}, Case{"65536", 18789},
        Case{"70000", 18789}, Case{"-1", 18789}, Case{"18790.0", 18789}, Case{"1.879e4", 18789},
        Case{"\"18790\"", 18789}, Case{"null", 18789}, Case{"18446744073709551615", 18789}}) {
    put("{\"gateway\": {\"port\": " + c.value + "}}");
    EXPECT_EQ(get_gateway_port(), c.port) << c.value;
  }
  put("{\"gateway\": 5}");
  EXPECT_EQ(get_gateway_port(), 18789);
  put("not json");
  EXPECT_EQ(get_gateway_port(), 18789);
}

TEST_F(ConfigDoc, WrittenLayoutAndSortedKeys) {
  // One input for several layout rules: keys come out sorted at each level, the later "dup" wins,
  // and empty containers stay on one line. The "big" value is 2^64 - 1, which neither a signed
  // 64-bit integer nor a double can hold exactly. The accented letter is written as it is, while
  // control character 1 stays escaped.
  put("{\"z\": [1, {\"b\": 2, \"a\": \"é\\n\\u0001\"}, []], \"gateway\": {\"mode\": \"x\"}, "
      "\"a\": {}, \"n\": -5, \"f\": 1.5, \"big\": 18446744073709551615, \"dup\": 1, \"dup\": 2}");
  ASSERT_TRUE(set_gateway_port(1).ok());
  EXPECT_EQ(slurp(file()),
            "{\n"
            "  \"a\": {},\n"
            "  \"big\": 18446744073709551615,\n"
            "  \"dup\": 2,\n"
            "  \"f\": 1.5,\n"
            "  \"gateway\": {\n"
            "    \"mode\": \"x\",\n"
            "    \"port\": 1\n"
            "  },\n"
            "  \"n\": -5,\n"
            "  \"z\": [\n"
            "    1,\n"
            "    {\n"
            "      \"a\": \"é\\n\\u0001\",\n"
            "      \"b\": 2\n"
            "    },\n"
            "    []\n"
            "  ]\n"
            "}");
}

TEST_F(ConfigDoc, EnsureGatewayModeTable) {
  struct Case {
    std::string before;
    bool writes;
  };
  // Any string counts as a mode that is present, even an empty one. A number, a null or a missing
  // key is filled in, and a document that is just null becomes an object first.
  for (const Case& c :
       {Case{"{\"gateway\": {\"mode\": \"remote\"}}", false},
        Case{"{\"gateway\": {\"mode\": \"\"}}", false}, Case{"{\"gateway\": {\"mode\": 5}}", true},
        Case{"{\"gateway\": null}", true}, Case{"{}", true}, Case{"null", true}}) {
    put(c.before);
    testing::LogCapture logs;
    ASSERT_TRUE(ensure_gateway_mode("local").ok()) << c.before;
    // The log line must appear exactly when the file is written, so it is checked in both
    // directions.
    bool logged =
        logs.text().find("[config] gateway.mode 缺失，已补写为 \"local\"") != std::string::npos;
    EXPECT_EQ(logged, c.writes) << c.before;
    if (c.writes) {
      EXPECT_EQ(Value::parse(slurp(file()))["gateway"]["mode"], "local") << c.before;
    } else {
      EXPECT_EQ(slurp(file()), c.before) << "untouched: " << c.before;
    }
  }
}

TEST_F(ConfigDoc, EnsureDeviceAutoApproveTable) {
  // Only the boolean true counts as set; the string "true" and the number 1 are replaced.
  for (std::string value : {"false", "\"true\"", "1", "null"}) {
    put("{\"gateway\": {\"controlUi\": {\"dangerouslyDisableDeviceAuth\": " + value + "}}}");
    testing::LogCapture logs;
    ASSERT_TRUE(ensure_local_device_auto_approve().ok());
    EXPECT_EQ(Value::parse(slurp(file()))["gateway"]["controlUi"]["dangerouslyDisableDeviceAuth"],
              true)
        << value;
    EXPECT_NE(
        logs.text().find("[config] 已补写 gateway.controlUi.dangerouslyDisableDeviceAuth = true"),
        std::string::npos);
  }
  // The compact spacing differs from the writer's layout, so equal text afterwards shows that
  // nothing was written.
  std::string already = "{\"gateway\":{\"controlUi\":{\"dangerouslyDisableDeviceAuth\":true}}}";
  put(already);
  ASSERT_TRUE(ensure_local_device_auto_approve().ok());
  EXPECT_EQ(slurp(file()), already);
}

TEST_F(ConfigDoc, EnsureTokenTable) {
  // The fixed 4 and the [89ab] are the version and variant digits of a random UUID.
  const std::regex uuid("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  for (std::string value : {"\"   \"", "5", "null", "\"\""}) {
    put("{\"gateway\": {\"auth\": {\"token\": " + value + "}}}");
    testing::LogCapture logs;
    auto token = ensure_gateway_token();
    ASSERT_TRUE(token.ok()) << token.error();
    EXPECT_TRUE(std::regex_match(*token, uuid)) << *token;
    EXPECT_EQ(Value::parse(slurp(file()))["gateway"]["auth"]["token"], *token);
    std::string log = logs.text();
    EXPECT_NE(log.find("[config] gateway.auth.token 缺失，已自动生成"), std::string::npos);
    EXPECT_EQ(log.find(*token), std::string::npos) << "the token is never logged";
  }
  // Blank text counts as missing, but a usable token keeps its surrounding spaces and is returned
  // as stored.
  put("{\"gateway\": {\"auth\": {\"token\": \" abc \"}}}");
  EXPECT_EQ(ensure_gateway_token().value_or(""), " abc ");
  EXPECT_EQ(slurp(file()), "{\"gateway\": {\"auth\": {\"token\": \" abc \"}}}");
  EXPECT_EQ(read_gateway_token().value_or(""), " abc ");

  // Reading is stricter about type and looser about content than ensuring: a number is reported as
  // not found, while an empty string is handed back instead of being replaced.
  put("{\"gateway\": {\"auth\": {\"token\": 5}}}");
  ASSERT_FALSE(read_gateway_token().ok());
  EXPECT_EQ(read_gateway_token().error(), "Gateway token not found in config");
  put("{\"gateway\": {\"auth\": {\"token\": \"\"}}}");
  // The fallback is "x" so that an error cannot pass for an empty token.
  EXPECT_EQ(read_gateway_token().value_or("x"), "");
}

TEST_F(ConfigDoc, BrokenDocumentIsLeftByteIdentical) {
  // The inputs are a truncated object, a byte order mark before valid JSON, a second document
  // after the first, and a byte that is not valid UTF-8.
  for (std::string broken : {"{\"gateway\": ", "\xEF\xBB\xBF{}", "{} {}", "{\"a\": \"\xff\"}"}) {
    put(broken);
    // Either prefix is accepted because the fault may be noticed while reading the bytes or while
    // parsing them.
    auto parse_or_read = [&](const std::string& e) {
      return e.rfind("Failed to parse " + file().string() + ": ", 0) == 0 ||
             e.rfind("Failed to read " + file().string() + ": ", 0) == 0;
    };
    // The four edits run in turn on the same file. If one replaced the broken text with a fresh
    // document, a later one could succeed and the combined assertion would fail.
    auto s1 = set_gateway_port(1);
    auto s2 = ensure_gateway_mode("local");
    auto s3 = ensure_local_device_auto_approve();
    auto s4 = ensure_gateway_token();
    ASSERT_FALSE(s1.ok() || s2.ok() || s3.ok() || s4.ok()) << broken;
    EXPECT_TRUE(parse_or_read(s1.error())) << s1.error();
    EXPECT_TRUE(parse_or_read(s4.error())) << s4.error();
    EXPECT_EQ(slurp(file()), broken);
    EXPECT_EQ(get_gateway_port(), 18789);
  }
  // The text is 12 characters long including the final space, hence column 12 in the message.
  put("{\"gateway\": ");
  EXPECT_EQ(read_platform_config().error(), "Failed to parse " + file().string() +
                                                ": EOF while parsing a value at line 1 column 12");
}

TEST_F(ConfigDoc, NonObjectOnTheKeyPathIsAnOrderlyError) {
  // The path to the token is blocked at a different depth in each case: at gateway, at the root
  // and at auth. Overwriting the blocking value would lose what the user had there.
  for (std::string doc : {"{\"gateway\": \"text\"}", "[1, 2]", "{\"gateway\": {\"auth\": []}}"}) {
    put(doc);
    auto s = ensure_gateway_token();
    ASSERT_FALSE(s.ok()) << doc;
    EXPECT_NE(s.error().find("is not an object"), std::string::npos) << s.error();
    EXPECT_EQ(slurp(file()), doc);
  }
}

TEST_F(ConfigDoc, ExistingFileAndFolderBecomePrivate) {
  put("{}");
  fs::permissions(file(), fs::perms(0644));
  fs::permissions(file().parent_path(), fs::perms(0755));
  ASSERT_TRUE(set_gateway_port(2).ok());
  EXPECT_EQ(testing::mode_of(file()), 0600u);
  EXPECT_EQ(testing::mode_of(file().parent_path()), 0700u);
  // Only the document and its lock file may remain after a successful edit.
  for (const auto& e : fs::directory_iterator(file().parent_path()))
    EXPECT_TRUE(e.path().filename() == "tidewick.json" ||
                e.path().filename() == "tidewick.json.lock")
        << "no temporary file left: " << e.path();

  // Kept in a dotfiles repository: the link stays, its file is written.
  const fs::path kept = home.home() / "dotfiles" / "tidewick.json";
  testing::write_text(kept, "{}");
  fs::remove(file());
  // The target is relative, so it resolves from the folder that holds the link and not from the
  // working folder.
  fs::create_symlink("../dotfiles/tidewick.json", file());
  ASSERT_TRUE(set_gateway_port(3).ok());
  EXPECT_TRUE(fs::is_symlink(file()));
  // Renaming a new file over the link would turn it into a plain file and leave this copy stale.
  EXPECT_EQ(Value::parse(slurp(kept))["gateway"]["port"], 3);
  EXPECT_EQ(testing::mode_of(kept), 0600u);
}

TEST_F(ConfigDoc, OnlyAPlainFileOfReasonableSizeIsRead) {
  // One byte over the limit. The size message, not a parse error about blank text, shows that the
  // check comes before parsing.
  put(std::string(16 * 1024 * 1024 + 1, ' '));
  EXPECT_EQ(read_platform_config().error(),
            "Failed to read " + file().string() + ": larger than 16 MiB");
  EXPECT_FALSE(set_gateway_port(1).ok()) << "an edit never starts from it";
  fs::remove(file());
  // Opening a FIFO for reading normally blocks until a writer appears. The optional stays empty if
  // the call never came back, so the next check tests first for a result and then for an error in
  // it.
  std::optional<Result<Value>> read;
  EXPECT_TRUE(fakes::returns_on_a_fifo(file(), [&] { read = read_platform_config(); }));
  ASSERT_TRUE(read && !*read);
  EXPECT_EQ(read->error(), "Failed to read " + file().string() + ": not a regular file");
}

TEST_F(ConfigDoc, EditsOfTwoProcessesAreAllKept) {
  constexpr int kEditsEach = 60;
  std::vector<host::ChildProcess> editors;
  // Both editors are started before either is waited for, so that their edits can overlap.
  for (const char* tag : {"a", "b"}) {
    host::SpawnRequest r;
    r.program = TW_CONFIG_EDITOR;
    r.args = {tag, std::to_string(kEditsEach)};
    r.env = host::environment_with_path(host::process_path().value_or(""));
    auto child = host::ChildProcess::spawn(r);
    ASSERT_TRUE(child) << child.error();
    editors.push_back(std::move(*child));
  }
  for (auto& e : editors) {
    auto status = e.wait();
    ASSERT_TRUE(status && status->success());
  }
  auto doc = read_platform_config();
  ASSERT_TRUE(doc.ok()) << doc.error();
  // The keys a_0 to a_59 and b_0 to b_59 are distinct, so 120 are expected. An edit that started
  // from a stale copy would drop keys of the other process and lower the count.
  EXPECT_EQ((*doc)["edits"].size(), static_cast<std::size_t>(2 * kEditsEach));
}

TEST_F(ConfigDoc, ConcurrentEditsAreAllKept) {
  constexpr int kThreads = 8;
  constexpr int kEditsEach = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    // Some file locks, such as fcntl record locks, do not keep threads of one process apart, so
    // success between processes does not prove this case.
    threads.emplace_back([t] {
      for (int i = 0; i < kEditsEach; ++i) {
        std::string key = "t" + std::to_string(t) + "_" + std::to_string(i);
        auto s = edit_platform_config([&](Value& doc) -> Result<bool> {
          if (auto r = set_key_path(doc, {"edits", key}, i); !r) return err(r.error());
          return true;
        });
        // A failed assertion returns only from this lambda: the thread stops its edits, the others
        // carry on, and the final count of 80 then falls short.
        ASSERT_TRUE(s.ok()) << s.error();
      }
    });
  }
  for (auto& th : threads)
    th.join();
  auto doc = read_platform_config();
  ASSERT_TRUE(doc.ok()) << doc.error();
  EXPECT_EQ((*doc)["edits"].size(), static_cast<std::size_t>(kThreads * kEditsEach));
}

TEST_F(ConfigDoc, KeyPathHelpers) {
  Value doc = Value::parse(R"({"a": {"b": null, "c": 1}, "s": "x"})");
  // A null leaf reads as absent, and a path leading through a string gives nullptr too.
  EXPECT_EQ(find_key_path(doc, {"a", "b"}), nullptr);
  EXPECT_EQ(find_key_path(doc, {"s", "x"}), nullptr);
  ASSERT_NE(find_key_path(doc, {"a", "c"}), nullptr);
  // The null at a.b is replaced by an object to make room for the new key, unlike the number at
  // a.c below.
  ASSERT_TRUE(set_key_path(doc, {"a", "b", "d"}, true).ok());
  EXPECT_EQ(doc["a"]["b"]["d"], true);
  // A refused edit must leave the document as it was, so a copy is kept to compare with.
  Value before = doc;
  auto s = set_key_path(doc, {"a", "c", "x"}, 1);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Cannot set a.c.x: a.c is not an object");
  EXPECT_EQ(doc, before);
}

TEST(ConfigDir, HomeRules) {
  {
    // USERPROFILE takes over when HOME is unset.
    fakes::EnvGuard home("HOME", std::nullopt);
    fakes::EnvGuard profile("USERPROFILE", "/users/u/");
    EXPECT_EQ(platform_config_dir().value_or(""), fs::path("/users/u/.tidewick"));
  }
  fakes::EnvGuard profile("USERPROFILE", std::nullopt);
  // No HOME, and a relative or empty one, which would put the document in
  // whatever folder the program runs in.
  fakes::TempDir cwd;
  // These folders match what a relative or empty home would lead to from here. Without them
  // get_tools_dir would find nothing in any case and its check would prove little.
  fs::create_directories(cwd / "home" / "kzqtidewick" / "tools");
  fs::create_directories(cwd / "kzqtidewick" / "tools");
  const fs::path before = fs::current_path();
  fs::current_path(cwd.path());
  for (std::optional<std::string> value : {std::optional<std::string>(), {"home"}, {""}}) {
    fakes::EnvGuard home("HOME", value);
    for (const auto& e :
         {read_platform_config().ok() ? std::string() : read_platform_config().error(),
          set_gateway_port(1).error(), read_gateway_token().error(),
          write_platform_config(Value::object()).error()})
      EXPECT_EQ(e, "Failed to get HOME directory") << value.value_or("<none>");
    EXPECT_EQ(get_gateway_port(), 18789);
    EXPECT_EQ(get_tools_dir(), std::nullopt);
  }
  fs::current_path(before);
  EXPECT_FALSE(fs::exists(cwd / ".tidewick"));
  EXPECT_FALSE(fs::exists(cwd / "home" / ".tidewick"));
}

}  // namespace
}  // namespace tw::sdk
