/*
 * Sends calls through a `CommandTable` and compares the JSON text that comes back through a
 * recording responder. The first half builds small tables of its own to pin how arguments are
 * decoded, how errors and exceptions become answers, and on which thread a body runs. The second
 * half builds the program's table from the system's host services and checks its names, modes and
 * the calls answered on the caller's thread. In both halves `dispatch` reports only whether the
 * name was found; success or failure of the call itself is in the responder. Synchronous answers
 * can be read as soon as `dispatch` returns, while asynchronous and blocking ones need `wait()`
 * and a `Runtime` in the context.
 */
#include "base/command_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <latch>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "app/command_registry.h"
#include "platform/host/process.h"
#include "tests/fakes/env_guard.h"
#include "tests/fakes/recording.h"
#include "tests/fakes/temp_dir.h"

namespace tw {
namespace {

using cmd::Arg;
using cmd::Mode;
using cmd::Opt;
using fakes::make_call;

// One row of the decoding table. The answer is compared as text, not as parsed JSON, so key order,
// spacing and escapes in a row must match the output exactly.
struct Decl {
  // Becomes the last part of the test's name, so it must be unique among the rows and hold only
  // letters, digits and underscores.
  const char* label;
  const char* command;
  const char* args;  // JSON text
  // False for a rejected argument as well as for a body that returned an error.
  bool ok;
  const char* answer;  // JSON text of the answer
};

// Holds no state: each row builds a fresh table, so no row can depend on another.
class DecodingTest : public ::testing::TestWithParam<Decl> {};

// One command for each kind of argument or result under test. Most bodies hand their argument
// straight back, so the answer shows the decoded value; the command names and keys reappear in the
// error texts of the rows below.
cmd::CommandTable sample_table() {
  cmd::CommandTable t;
  t.add(
      "greet", Mode::Sync, [](const std::string& n) { return "Hello, " + n + "!"; },
      Arg<std::string>("name"));
  t.add(
      "port", Mode::Sync, [](std::uint16_t p) { return p; }, Arg<std::uint16_t>("port"));
  t.add(
      "u32", Mode::Sync, [](std::uint32_t v) { return v; }, Arg<std::uint32_t>("lines"));
  t.add(
      "i32", Mode::Sync, [](std::int32_t v) { return v; }, Arg<std::int32_t>("page"));
  t.add(
      "i64", Mode::Sync, [](std::int64_t v) { return v; }, Arg<std::int64_t>("memberId"));
  // Both arguments may be absent or null, and either way the body gets an empty optional. It
  // writes that back as null, which lets one answer show how both were decoded.
  t.add(
      "opt", Mode::Sync,
      [](std::optional<std::string> s, std::optional<std::uint32_t> n) {
        // Both branches of each conditional must have the type `json::Value`, hence the explicit
        // empty value. The object is written with its keys in sorted order, so the rows expect `n`
        // before `s`.
        return json::Value{{"s", s ? json::Value(*s) : json::Value()},
                           {"n", n ? json::Value(*n) : json::Value()}};
      },
      Opt<std::string>("tidewickBin"), Opt<std::uint32_t>("lines"));
  // Takes the JSON as it is, so a null under `config` is a valid value here, while an absent
  // `config` is still an error.
  t.add(
      "value", Mode::Sync, [](json::Value v) { return v; }, Arg<json::Value>("config"));
  t.add(
      "list", Mode::Sync, [](std::vector<std::string> v) { return json::Value(v); },
      Arg<std::vector<std::string>>("flags"));
  // Two required arguments show which failure is reported. With `{"first":"no"}` the first has the
  // wrong type and the second is missing, and the answer speaks of `first` only.
  t.add(
      "two", Mode::Sync, [](bool, std::string) {}, Arg<bool>("first"), Arg<std::string>("second"));
  // The body returns an error instead of throwing; its text becomes the whole answer, with no
  // command name put in front.
  t.add("fails", Mode::Sync, []() -> Result<int> { return err("写入设置文件失败: disk full"); });
  // A body without a result still has to answer, and its answer is null.
  t.add("nothing", Mode::Sync, [] {});
  return t;
}

// The default context has no runtime, so this works only because the commands of the sample table
// are synchronous and answer before `dispatch` returns.
TEST_P(DecodingTest, DecodesOrRejectsWithTheExactText) {
  const Decl& d = GetParam();
  auto table = sample_table();
  // Parsing the row's text keeps the kind of number: `5.0` stays a floating point value and is
  // refused for a u16, although it is whole.
  auto [inv, responder] = make_call(d.command, json::Value::parse(d.args));
  cmd::Context ctx;
  // True also for the rows that expect an error: the name was found, and the rejection travels
  // through the responder.
  ASSERT_TRUE(table.dispatch(std::move(inv), ctx));
  auto answer = responder->answer();
  // Stops the test here if no answer came, since the checks below read through the optional.
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->ok, d.ok);
  EXPECT_EQ(answer->json, d.answer);
}

// The number rows sit on the edges of their types: 4294967295 is the largest u32 and passes,
// -2147483648 is the smallest i32 and passes, and 2147483648 is one above the largest i32 and
// fails. A number outside the range is an invalid value, while one of the wrong kind, such as
// 8080.5 for a u16, is an invalid type. The function at the end names each test by its label.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DecodingTest,
    ::testing::Values(
        Decl{"text", "greet", R"({"name":"Ann"})", true, R"("Hello, Ann!")"},
        Decl{"missing_required", "greet", "{}", false,
             R"("command greet missing required key name")"},
        Decl{"required_null", "greet", R"({"name":null})", false,
             R"("invalid args `name` for command `greet`: invalid type: null, expected a string")"},
        Decl{
            "wrong_type", "greet", R"({"name":5})", false,
            R"("invalid args `name` for command `greet`: invalid type: integer `5`, expected a string")"},
        Decl{"args_not_object", "greet", "[1]", false,
             R"("command greet missing required key name")"},
        Decl{"misspelt_key_ignored", "greet", R"({"Name":"x"})", false,
             R"("command greet missing required key name")"},
        Decl{"u16_ok", "port", R"({"port":8080})", true, "8080"},
        Decl{
            "u16_range", "port", R"({"port":70000})", false,
            R"("invalid args `port` for command `port`: invalid value: integer `70000`, expected u16")"},
        Decl{
            "u16_negative", "port", R"({"port":-1})", false,
            R"("invalid args `port` for command `port`: invalid value: integer `-1`, expected u16")"},
        Decl{
            "u16_fraction", "port", R"({"port":8080.5})", false,
            R"("invalid args `port` for command `port`: invalid type: floating point `8080.5`, expected u16")"},
        Decl{
            "u16_whole_float", "port", R"({"port":5.0})", false,
            R"("invalid args `port` for command `port`: invalid type: floating point `5.0`, expected u16")"},
        Decl{"u32_max", "u32", R"({"lines":4294967295})", true, "4294967295"},
        Decl{"i32_min", "i32", R"({"page":-2147483648})", true, "-2147483648"},
        Decl{
            "i32_over", "i32", R"({"page":2147483648})", false,
            R"("invalid args `page` for command `i32`: invalid value: integer `2147483648`, expected i32")"},
        Decl{"i64_negative", "i64", R"({"memberId":-9})", true, "-9"},
        Decl{"optional_absent", "opt", "{}", true, R"({"n":null,"s":null})"},
        Decl{"optional_null", "opt", R"({"tidewickBin":null,"lines":null})", true,
             R"({"n":null,"s":null})"},
        Decl{"optional_present", "opt", R"({"tidewickBin":"tidewick","lines":3})", true,
             R"({"n":3,"s":"tidewick"})"},
        Decl{
            "optional_wrong_type", "opt", R"({"lines":"3"})", false,
            R"("invalid args `lines` for command `opt`: invalid type: string \"3\", expected u32")"},
        Decl{"json_value_null_passes", "value", R"({"config":null})", true, "null"},
        Decl{"json_value_missing", "value", "{}", false,
             R"("command value missing required key config")"},
        Decl{"list", "list", R"({"flags":["--a","b"]})", true, R"(["--a","b"])"},
        Decl{
            "list_bad_item", "list", R"({"flags":["a",1]})", false,
            R"("invalid args `flags` for command `list`: invalid type: integer `1`, expected a string")"},
        Decl{
            "first_failure_wins", "two", R"({"first":"no"})", false,
            R"("invalid args `first` for command `two`: invalid type: string \"no\", expected a boolean")"},
        Decl{"body_error", "fails", "{}", false, R"("写入设置文件失败: disk full")"},
        Decl{"no_value_is_null", "nothing", "{}", true, "null"}),
    [](const auto& p) { return std::string(p.param.label); });

// Names match whole and by case. An unknown one makes `dispatch` return false and leaves the
// responder unanswered, so the caller can still answer the call by other means.
TEST(CommandTable, UnknownNamesAreLeftToTheShell) {
  auto table = sample_table();
  for (const char* name : {"Greet", "greet ", "gree", ""}) {
    auto [inv, responder] = make_call(name, json::Value::object());
    EXPECT_FALSE(table.dispatch(std::move(inv), {})) << name;
    EXPECT_FALSE(responder->answer().has_value());
  }
}

// A call may carry raw bytes instead of JSON. Such a payload has no keys, so it fails as soon as a
// command wants a keyed argument and does no harm to a command that wants none.
TEST(CommandTable, BytesPayloadRejectsKeyedArgumentsOnly) {
  auto table = sample_table();
  auto responder = std::make_shared<fakes::RecordingResponder>();
  // Built by hand, because the payload here is raw bytes where the other tests give `make_call` a
  // JSON value.
  ASSERT_TRUE(table.dispatch({"greet", cmd::RawBytes{"\x01\x02"}, "main", responder}, {}));
  EXPECT_EQ(
      responder->answer()->json,
      R"("command greet expected a value for key name but the IPC call used a bytes payload")");

  // Optional arguments do not help: an absent key in a JSON object gives an empty optional, but a
  // bytes payload is an error even for `opt`.
  auto responder2 = std::make_shared<fakes::RecordingResponder>();
  ASSERT_TRUE(table.dispatch({"opt", cmd::RawBytes{"x"}, "main", responder2}, {}));
  EXPECT_FALSE(responder2->answer()->ok);

  // Without arguments there is nothing to look up, so the body runs and gives its usual null.
  auto responder3 = std::make_shared<fakes::RecordingResponder>();
  ASSERT_TRUE(table.dispatch({"nothing", cmd::RawBytes{"x"}, "main", responder3}, {}));
  EXPECT_EQ(responder3->answer()->json, "null");
}

// The first answer wins whatever its kind: after `1`, neither the late rejection nor the second
// result is delivered or changes the stored text.
TEST(CommandTable, ResponderAnswersOnlyOnce) {
  fakes::RecordingResponder r;
  r.resolve("1");
  r.reject("\"late\"");
  r.resolve("2");
  EXPECT_EQ(r.deliveries(), 1);
  EXPECT_EQ(r.answer()->json, "1");
}

// Two calls of the same asynchronous command must overlap; a table that queued them would never
// finish this test.
TEST(CommandTable, AsyncCallsRunSideBySide) {
  Runtime runtime;
  cmd::CommandTable t;
  // Opens only when two bodies have arrived. The bodies hold it by reference, so both answers have
  // to be waited for before this function ends.
  std::latch both_running(2);
  t.add("slow", Mode::Async, [&] {
    both_running.arrive_and_wait();  // deadlocks unless two tasks run at once
    return true;
  });
  auto [a, ra] = make_call("slow", json::Value::object());
  auto [b, rb] = make_call("slow", json::Value::object());
  // The context holds the app handle, the runtime and the state registry, in that order.
  // Asynchronous calls need the second.
  cmd::Context ctx{nullptr, &runtime, nullptr};
  ASSERT_TRUE(t.dispatch(std::move(a), ctx));
  ASSERT_TRUE(t.dispatch(std::move(b), ctx));
  EXPECT_EQ(ra->wait().json, "true");
  EXPECT_EQ(rb->wait().json, "true");
}

// A body that throws answers its own call with the text; the table goes on.
TEST(CommandTable, ThrowingBodiesBecomeErrorAnswers) {
  Runtime runtime;
  cmd::CommandTable t;
  // For a standard exception the answer is its `what()` text alone, as an error, in both modes.
  t.add("sync_throws", Mode::Sync, []() -> int { throw std::runtime_error("磁盘已满"); });
  t.add("async_throws", Mode::Async, []() -> int { throw std::out_of_range("index 9"); });
  // An `int` has no text to pass on, so the answer is a fixed sentence that names the command.
  t.add("throws_other", Mode::Async, []() -> int { throw 42; });
  // The call below passes an empty object as `config`, so `at` throws inside the body after the
  // argument was decoded. The expected text is the JSON library's own wording and would have to
  // follow it if it changed.
  t.add(
      "json_throws", Mode::Sync, [](json::Value v) { return v.at("missing").get<int>(); },
      Arg<json::Value>("config"));
  // Last in each round, so it runs after the four failures and shows that the table still works.
  t.add("fine", Mode::Async, [] { return 1; });
  cmd::Context ctx{nullptr, &runtime, nullptr};
  const std::pair<const char*, std::string> cases[] = {
      {"sync_throws", R"("磁盘已满")"},
      {"async_throws", R"("index 9")"},
      {"throws_other", R"("command throws_other failed with an unknown exception")"},
      {"json_throws", R"("[json.exception.out_of_range.403] key 'missing' not found")"},
      {"fine", "1"},
  };
  // The second round sends the same calls to a table whose bodies have already thrown once.
  for (int round = 0; round < 2; ++round) {
    for (const auto& [name, answer] : cases) {
      // The same arguments go to all five commands; those that declare none ignore the `config`
      // key.
      auto [inv, r] = make_call(name, json::Value{{"config", json::Value::object()}});
      ASSERT_TRUE(t.dispatch(std::move(inv), ctx)) << name;
      auto got = r->wait();
      EXPECT_EQ(got.ok, std::string(name) == "fine") << name;
      EXPECT_EQ(got.json, answer) << name;
      // A throwing body must lead to one answer, not to an error followed by a second delivery.
      EXPECT_EQ(r->deliveries(), 1) << name;
    }
  }
}

// Synchronous calls that block leave the caller's thread but keep their
// order: they run one at a time, in the order they came, while a quick
// synchronous call is answered at once on the caller's thread.
TEST(CommandTable, BlockingSyncCallsRunInOrderOffTheCallersThread) {
  Runtime runtime;
  cmd::CommandTable t;
  // Guards `order`, which the bodies fill on a thread other than the test's.
  std::mutex m;
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  // Keeps the first write inside its body until the test has seen the quick call answered, so the
  // result does not depend on timing.
  std::latch release(1);
  const auto caller = std::this_thread::get_id();
  std::atomic<bool> on_caller{false};
  // Still a synchronous command by its mode; `add_blocking` changes only where its body runs.
  t.add_blocking(
      "write", Mode::Sync,
      [&](int n) {
        if (std::this_thread::get_id() == caller) on_caller = true;
        // `fetch_add` returns the count before the addition, so anything but 0 means another write
        // is between this line and the `fetch_sub` below.
        if (running.fetch_add(1) != 0) overlapped = true;
        if (n == 0) release.wait();  // holds the lane until the quick call was answered
        // Stretches each body so that two writes running at once would be likely to meet in the
        // counter.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        {
          std::lock_guard lock(m);
          order.push_back(n);
        }
        running.fetch_sub(1);
        return n;
      },
      Arg<std::int32_t>("n"));
  // Added with plain `add`, so it stays on the caller's thread and does not queue behind the
  // writes.
  t.add("quick", Mode::Sync, [] { return true; });
  cmd::Context ctx{nullptr, &runtime, nullptr};

  std::vector<std::shared_ptr<fakes::RecordingResponder>> writes;
  // All five dispatches must return while write 0 is held by the latch; if one ran its body here,
  // the test would hang, as the latch opens only further down.
  for (int n = 0; n < 5; ++n) {
    auto [inv, r] = make_call("write", json::Value{{"n", n}});
    ASSERT_TRUE(t.dispatch(std::move(inv), ctx));
    writes.push_back(r);
  }
  auto [quick, rq] = make_call("quick", json::Value::object());
  // No `wait()` here: the answer must already be there when `dispatch` returns, although five
  // writes are pending.
  ASSERT_TRUE(t.dispatch(std::move(quick), ctx));
  ASSERT_TRUE(rq->answer().has_value()) << "a quick call waited behind a blocking one";
  // Shows that the writes really were held up at this point; without it the quick answer would
  // prove nothing.
  EXPECT_FALSE(writes[0]->answer().has_value());
  release.count_down();

  // Each responder gets the number of its own call, so answers are not mixed up between the queued
  // writes.
  for (int n = 0; n < 5; ++n)
    EXPECT_EQ(writes[n]->wait().json, std::to_string(n));
  // Lets the lane run empty, for at most 5 s, before the shared results are read. Each body has
  // stored its number before it returns, so `order` is complete by then and can be read without
  // the lock.
  EXPECT_TRUE(t.wait_for_blocking_calls(std::chrono::seconds(5)));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_FALSE(overlapped) << "two calls of the lane ran at once";
  EXPECT_FALSE(on_caller) << "a blocking call ran on the caller's thread";
}

// An argument of kind `State` is filled from the context's registry and not from the call's JSON.
// The body uses the pointer unchecked, so a missing state has to be refused before the body runs.
TEST(CommandTable, InjectedStateMustBeRegistered) {
  struct Tray {
    int items = 4;
  };
  cmd::CommandTable t;
  t.add(
      "tray", Mode::Sync, [](std::shared_ptr<Tray> tray) { return tray->items; },
      cmd::State<Tray>("tray"));
  auto [inv, r] = make_call("tray", json::Value::object());
  // The context has no registry at all; the call is still accepted and answered with an error.
  ASSERT_TRUE(t.dispatch(std::move(inv), {}));
  EXPECT_FALSE(r->answer()->ok);

  cmd::StateRegistry state;
  state.manage(std::make_shared<Tray>());
  auto [inv2, r2] = make_call("tray", json::Value::object());
  // The same table now succeeds, because the state is looked up at each call and not when the
  // command is added. The 4 is the default of `items`.
  ASSERT_TRUE(t.dispatch(std::move(inv2), {nullptr, nullptr, &state}));
  EXPECT_EQ(r2->answer()->json, "4");
}

// Samples the program's own table. `greet` goes through `app::dispatch_command`, and its longer
// welcome text tells it apart from the sample command of the same name.
TEST(CommandRegistry, ProgramTableAnswersTheShellCommands) {
  auto services = app::system_host_services();
  auto table = app::build_command_table(services);
  for (const char* name : {"greet", "get_disk_info", "get_home_dir", "open_directory",
                           "get_app_settings", "set_app_setting"})
    EXPECT_EQ(table.mode_of(name), Mode::Sync) << name;
  auto [inv, r] = make_call("greet", json::Value{{"name", ""}});
  ASSERT_TRUE(app::dispatch_command(table, std::move(inv), {}));
  EXPECT_EQ(r->answer()->json, R"("Hello, ! Welcome to Tidewick!")");
}

// The window's thread never waits for a child process: `greet` is answered
// while `check_dependency` waits for a version query that takes 2 s.
TEST(CommandRegistry, GreetIsAnsweredWhileADependencyCheckWaitsForItsChild) {
  fakes::TempDir dir;
  // Points the home folder at the temporary one, so that the check does not work with the real
  // one.
  fakes::EnvGuard home("HOME", dir.path().string());
  const auto bin = dir / "bin";
  std::filesystem::create_directories(bin);
  // The search path holds only this folder, so the script names its tools in full.
  std::ofstream(bin / "git") << "#!/bin/sh\n/bin/sleep 2\necho 'git version 2.39.5'\n";
  // The script needs its execute permission, or it could not be started as `git`.
  std::filesystem::permissions(bin / "git", std::filesystem::perms(0755));
  // Makes the script the only `git` to be found, so the result does not depend on what the machine
  // has installed.
  host::set_process_path(bin.string());

  Runtime runtime;
  auto services = app::system_host_services();
  auto table = app::build_command_table(services);
  cmd::Context ctx{nullptr, &runtime, nullptr};
  // Started before the first dispatch, so a check that held this thread would show up in the time
  // as well as a delayed greeting.
  const auto start = std::chrono::steady_clock::now();
  auto [check, checked] = make_call("check_dependency", json::Value{{"name", "git"}});
  ASSERT_TRUE(app::dispatch_command(table, std::move(check), ctx));
  auto [greet, greeted] = make_call("greet", json::Value{{"name", "Ann"}});
  ASSERT_TRUE(app::dispatch_command(table, std::move(greet), ctx));
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(greeted->answer().has_value());
  // The fault costs the 2 s of the child; the limit leaves room for a loaded machine.
  EXPECT_LT(waited, std::chrono::milliseconds(500));
  // The check must still be open here, or the quick greeting would say nothing about waiting.
  EXPECT_FALSE(checked->answer().has_value()) << "the check ended before its child";

  auto answer = checked->wait();
  // The child sleeps for 2000 ms; 100 ms less are demanded to allow for small timing differences.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900))
      << "the check did not wait for its child";
  EXPECT_TRUE(answer.ok);
  EXPECT_NE(answer.json.find("2.39.5"), std::string::npos) << answer.json;
  // Takes back the search path set above, which would otherwise still name only this test's folder
  // for whatever runs next in the process.
  host::set_process_path(std::nullopt);
}

// One rule for the window's thread: it answers only calls that never wait for
// a program, the network or the disk. Every other synchronous command runs
// off it, so a new one lands on this list only on purpose.
TEST(CommandRegistry, OnlyCallsThatNeverWaitAreAnsweredOnTheWindowsThread) {
  auto services = app::system_host_services();
  auto table = app::build_command_table(services);
  // Compares the whole list in alphabetical order, so an added or dropped command fails the test,
  // and a new entry must be put in its sorted place. `check_dependency` is not on it, as it waits
  // for a child process.
  EXPECT_EQ(table.answered_on_caller(),
            (std::vector<std::string>{
                "cancel_download", "cancel_file_download", "cancel_npm_install",
                "check_port_available", "compare_versions", "get_app_version", "get_home_dir",
                "get_platform_key", "greet", "is_devtools_enabled", "is_ga4_debug_enabled",
                "is_skip_doctor_fix", "is_skip_npm_install", "request_exit",
                "request_upgrade_snapshot_switch", "reset_file_download_cancel",
                "reset_npm_install_cancel", "update_tray_menu", "write_clipboard_text"}));
}

// The program's table holds every one of the system's 121 commands, each in
// its mode, and nothing else but the shell's own clipboard write (a page's
// copy long after its click goes through the program, see clipboard.ts).
TEST(CommandRegistry, EveryCommandIsThereInItsMode) {
  // Split at white space further down, so line breaks and indentation in the two lists carry no
  // meaning.
  const std::string sync = R"(
    greet get_device_id get_disk_info get_home_dir open_directory update_tray_menu
    is_skip_npm_install is_skip_doctor_fix is_ga4_debug_enabled is_devtools_enabled request_exit
    get_app_settings set_app_setting is_tidewick_deployed detect_platform check_dependency
    check_port_available reset_npm_install_cancel cancel_npm_install reset_file_download_cancel
    cancel_file_download request_upgrade_snapshot_switch cancel_download install_update
    get_temp_dir compare_versions get_platform_key get_app_version get_union_id_cmd
    is_skill_installed get_login_url token_has_stored_token token_save_token token_clear_token
    analytics_store_append analytics_store_read_pending analytics_store_clear generate_pcid
    get_cached_pcid get_installer_language set_installer_language)";
  // Kept out of both lists and counted on its own, so that the lists can be held against the
  // number of the system's commands.
  const std::string shell_only = "write_clipboard_text";
  const std::string async = R"(
    start_gateway stop_gateway restart_gateway check_gateway_status get_system_resources
    run_doctor run_doctor_fix run_onboard get_config_gateway_port update_gateway_port
    get_gateway_token open_dashboard save_install_path get_install_path
    write_provider_config_direct get_configured_model is_ai_auth_configured get_model_catalog
    update_default_model get_model_advanced_settings update_model_advanced_settings
    get_tidewick_version run_install_script silent_install_node install_tidewick_via_npm
    install_tidewick_via_npm_progress ensure_path_env fetch_cdn_manifest download_to_file
    download_no_save verify_local_file_hash test_network_speed select_best_deploy_source
    verify_api_key check_cli_update install_cli_upgrade_tiered cancel_install_cli_upgrade
    install_member_deps_snapshot check_update_vinfo download_update list_channels
    get_channels_status list_plugins add_channel remove_channel install_channel_plugin
    uninstall_channel_plugin enable_channel_plugin disable_channel_plugin get_channel_logs
    write_channel_config launch_channel_login brambleport_search brambleport_get_detail
    brambleport_get_readme install_skill open_login_page open_login_window clear_login_session
    get_base_info get_client_device_id platform_auto_configure token_fetch_user_token
    token_check_bridge_health token_get_balance token_refresh_current_token token_merge_fragment
    token_get_models token_chat token_get_usage token_get_purchase_history
    token_reconcile_verify_order send_pulsenote send_ga4_event fetch_popup_config
    setup_shell_integration open_terminal open_terminal_with_command get_shell_integration_status
    cleanup_tidewick)";
  auto services = app::system_host_services();
  auto table = app::build_command_table(services);
  // A set, so a name typed twice or put in both lists counts once and makes the total fall short
  // of 121.
  std::set<std::string> listed;
  // Counts the listed names that the table holds, for the comparison with the table's size at the
  // end.
  std::size_t present = 0;
  for (const auto& [names, mode] : {std::pair{&sync, Mode::Sync}, std::pair{&async, Mode::Async}}) {
    std::istringstream words(*names);
    for (std::string name; words >> name;) {
      listed.insert(name);
      if (!table.contains(name)) {
        // Records the failure and goes on, so one run reports all the missing names; the mode is
        // not asked for a name that is not there.
        ADD_FAILURE() << name << " is missing from the table";
        continue;
      }
      ++present;
      EXPECT_EQ(table.mode_of(name), mode) << name;
    }
  }
  EXPECT_EQ(listed.size(), 121u);
  ASSERT_TRUE(table.contains(shell_only));
  EXPECT_EQ(table.mode_of(shell_only), Mode::Sync);
  // Finds names that nobody listed: with all 121 present and the clipboard write added, the table
  // must hold 122, and one unlisted command would make it 123.
  EXPECT_EQ(present + 1, table.size()) << "the table holds a name the system does not have";
}

// The skill registry's commands are all in the program's table.
TEST(CommandRegistry, SkillRegistryCommandsArePresent) {
  auto services = app::system_host_services();
  auto table = app::build_command_table(services);
  // Checks presence only; the modes of these commands are pinned by the full lists above.
  for (const char* name : {"brambleport_search", "brambleport_get_detail", "brambleport_get_readme",
                           "install_skill", "is_skill_installed"})
    EXPECT_TRUE(table.contains(name)) << name;
}

// Covers both modes: `get_union_id_cmd` is synchronous and the other channel commands are
// asynchronous.
TEST(CommandRegistry, ChannelCommandsArePresent) {
  auto services = app::system_host_services();
  auto table = app::build_command_table(services);
  std::istringstream names(R"(
    list_channels get_channels_status list_plugins add_channel remove_channel
    install_channel_plugin uninstall_channel_plugin enable_channel_plugin disable_channel_plugin
    get_channel_logs write_channel_config launch_channel_login get_union_id_cmd)");
  for (std::string name; names >> name;)
    EXPECT_TRUE(table.contains(name)) << name;
}

// The telemetry family is complete: every one of its commands is in the table.
TEST(CommandRegistry, TelemetryCommandsArePresent) {
  auto services = app::system_host_services();
  auto table = app::build_command_table(services);
  for (const char* name :
       {"send_pulsenote", "send_ga4_event", "fetch_popup_config", "analytics_store_append",
        "analytics_store_read_pending", "analytics_store_clear", "generate_pcid", "get_device_id",
        "get_cached_pcid"})
    EXPECT_TRUE(table.contains(name)) << name;
}

}  // namespace
}  // namespace tw
