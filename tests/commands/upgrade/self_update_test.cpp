// The program's own update: version comparison, the update folder, the
// setup program's download (progress, cancel, digest, broken transfers) and
// the hand-over through the launcher, which a fake records.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "commands/upgrade/commands.h"
#include "commands/upgrade/installer_handover.h"
#include "commands/upgrade/self_version.h"
#include "commands/upgrade/update_download.h"
#include "tests/fakes/files.h"
#include "tests/fakes/http_server.h"
#include "tests/fakes/recording.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/tls_front.h"

namespace tw::commands::upgrade {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// Parts are compared as numbers from left to right, so "1.10" is above "1.9" because 10 > 9. A
// missing part, or one that is not a number, counts as 0: "beta" against "1" is 0 against 1 and
// gives -1. One leading "+" is accepted, two are not. The largest 64-bit value is still read
// exactly, and the one after it falls back to 0.
TEST(CompareVersions, NumericPartsWithMissingAndOddOnesAsZero) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  const Case cases[] = {
      {"1.2", "1.2.0", 0},
      {"1.10", "1.9", 1},
      {"1.2", "1.2.1", -1},
      {"beta", "1", -1},
      {"+3", "3", 0},
      {"", "0", 0},
      {"1..2", "1.0.2", 0},
      {"1.-1", "1.0", 0},
      {"1. 2", "1.0", 0},
      {"18446744073709551615", "18446744073709551614", 1},
      {"18446744073709551616", "0", 0},  // beyond 64 bits
      {"2.0.0", "10.0.0", -1},
      {"++3", "0", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_versions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    // Swapping the arguments must flip the sign. This also runs the padding of missing parts on
    // the other side: "1.2" against "1.2.1" gives -1 and the reverse gives 1.
    EXPECT_EQ(compare_versions(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
  }
  // The expected version is written out here and again in the command test below, so both have to
  // change together with the program's version.
  EXPECT_EQ(get_app_version(), "1.5.2");
  EXPECT_EQ(get_platform_key(), host::current_profile().platform_key);
}

// An argument is wrapped in quotation marks when it is empty or holds a space, a tab or a "/"; a
// line break or an inner quotation mark alone does not cause it. Backslashes are doubled only in
// front of a quotation mark, including the closing one that wrapping adds. In a\"b the single
// backslash becomes two and a third escapes the mark, which gives a\\\"b.
TEST(InstallerArguments, QuotingAndTheFlagLine) {
  const std::pair<std::string, std::string> quoting[] = {
      {"", R"("")"},
      {"--minimized", "--minimized"},
      {"a b", R"("a b")"},
      {"a\tb", "\"a\tb\""},
      {"/x", R"("/x")"},
      {R"(say"hi")", R"(say\"hi\")"},
      {R"(a\"b)", R"(a\\\"b)"},
      {R"(C:\dir\)", R"(C:\dir\)"},           // not wrapped: trailing backslash kept as is
      {R"(C:\my dir\)", R"("C:\my dir\\")"},  // wrapped: doubled before the closing mark
      {R"(C:\a\\b)", R"(C:\a\\b)"},
      {"line\nbreak", "line\nbreak"},
  };
  for (const auto& [arg, written] : quoting)
    EXPECT_EQ(quote_windows_arg(arg), written) << arg;
  // The fixed flags stay bare although an argument such as "/x" would be wrapped, so they do not
  // go through the quoting. "/ARGS" appears only when there is something to pass on.
  EXPECT_EQ(installer_parameter_text({}), "/S /UPDATE /R");
  EXPECT_EQ(installer_parameter_text({"--minimized"}), "/S /UPDATE /R /ARGS --minimized");
  EXPECT_EQ(installer_parameter_text({"--minimized", "C:\\my dir\\"}),
            "/S /UPDATE /R /ARGS --minimized \"C:\\my dir\\\\\"");
  // The list form leaves "a b" unquoted because each element reaches the program as an argument of
  // its own. Quoting belongs only to the single parameter line.
  EXPECT_EQ(installer_arguments({}), (Strings{"/S", "/UPDATE", "/R"}));
  EXPECT_EQ(installer_arguments({"--minimized", "a b"}),
            (Strings{"/S", "/UPDATE", "/R", "/ARGS", "--minimized", "a b"}));
}

TEST(UpdateFolder, PerUserAndOwnerOnly) {
  fakes::TempDir cache;
  auto dir = get_temp_dir(cache.path());
  ASSERT_TRUE(dir) << dir.error().detail;
  EXPECT_EQ(*dir, (cache / "tidewick-update").string());
  struct stat st {};
  ASSERT_EQ(::stat(dir->c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries and leaves the permissions alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Again: an existing folder is fine, and one others could enter is narrowed.
  ::chmod(dir->c_str(), 0755);
  ASSERT_TRUE(get_temp_dir(cache.path()));
  ASSERT_EQ(::stat(dir->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A file where the folder should be.
  fakes::write_text(cache / "blocked", "x");
  // Here the plain file takes the place of the cache folder, so the update folder cannot be
  // created beneath it.
  auto blocked = get_temp_dir(cache / "blocked");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(update_error_code(blocked.error()), "IO_ERROR");
}

// An application handle that also records the exit it was asked for.
class ExitRecorder final : public AppHandle {
 public:
  // Records the event under the lock but calls the hook after releasing it. The mutex is not
  // recursive, so a hook that called progress() while emit still held it would deadlock. The hook
  // is copied first, so the call does not need the lock.
  void emit(std::string_view event, std::string payload, std::string_view) override {
    std::function<void(const json::Value&)> hook;
    {
      std::lock_guard lock(mutex_);
      events.emplace_back(std::string(event), payload);
      if (event == kUpdateProgressEvent) hook = on_progress;
    }
    if (hook) hook(json::Value::parse(payload));
  }
  // Called for each progress event (on the downloading thread).
  std::function<void(const json::Value&)> on_progress;
  // Only notes the code, so the test process keeps running and can look at what happened before
  // the exit.
  void exit(int code) override { exit_code = code; }
  // Returns parsed copies in the order the events were emitted, leaving out events of other names.
  // Parsing loses the order of the keys, so a test of that order has to read the raw payload in
  // events.
  std::vector<json::Value> progress() {
    std::lock_guard lock(mutex_);
    std::vector<json::Value> out;
    for (const auto& [name, payload] : events)
      if (name == kUpdateProgressEvent) out.push_back(json::Value::parse(payload));
    return out;
  }
  std::vector<std::pair<std::string, std::string>> events;
  // Stays empty until exit is called, which lets a test tell "did not ask to exit" from "asked to
  // exit with 0".
  std::optional<int> exit_code;

 private:
  // Guards events, which emit fills during a download. The tests read events directly only after
  // the download has returned, and they set on_progress only while none is running.
  std::mutex mutex_;
};

constexpr const char* kMd5OfHello = "5d41402abc4b2a76b9719d911017c592";  // "hello"

// The members are public because the case tables of the derived fixture reach them through a
// Handover&, which protected access would not allow from a test's own subclass. Members are
// destroyed in reverse order, so the server is gone before the temporary folder it may serve files
// from.
class UpdateDownload : public ::testing::Test {
 public:
  void SetUp() override {
    auto dir = get_temp_dir(cache_.path());
    ASSERT_TRUE(dir);
    folder_ = *dir;
    save_ = (folder_ / "setup.run").string();
  }
  // Saves to save_ with the update folder as the permitted place. Tests that need another path or
  // a certificate call download_update themselves.
  UpdateResult<std::string> download(const std::string& url, const std::string& md5,
                                     std::chrono::milliseconds timeout = 10s) {
    return download_update(app_, url, save_, md5, {folder_, timeout, ""});
  }
  // The handler keeps its own copy of the response, because it runs long after this call has
  // returned. Tests call this again to change what the same path answers.
  void serve(fakes::HttpResponse r) {
    server_.route("GET", "/setup", [r](const fakes::HttpRequest&) { return r; });
  }

  fakes::TempDir cache_;
  fs::path folder_;
  std::string save_;
  fakes::HttpServer server_;
  ExitRecorder app_;
};

TEST_F(UpdateDownload, SavesChecksAndReportsProgress) {
  const std::string body(64 * 1024, 'z');
  fakes::write_text(cache_ / "body", body);
  auto r = fakes::HttpResponse::from_file(cache_ / "body");
  r.bytes_per_second = 160 * 1024;  // about 400 ms: a few throttled events
  serve(r);
  // The digest in upper case matches.
  auto saved = download(server_.url("/setup"), "D31EB201935925C68DA930AF82E27FEC");
  ASSERT_TRUE(saved) << saved.error().detail;
  EXPECT_EQ(*saved, save_);
  EXPECT_EQ(fakes::slurp(save_), body);
  const auto events = app_.progress();
  // The loop below checks every event but the last, so at least three are needed for it to see
  // more than one report from the middle of the transfer.
  ASSERT_GE(events.size(), 3u);
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["total"], body.size());
    // The percentage is an integer division that rounds down: 10000 of 65536 bytes is 1000000 /
    // 65536, which gives 15.
    EXPECT_EQ(events[i]["percent"],
              events[i]["downloaded"].get<std::uint64_t>() * 100 / body.size());
    EXPECT_GT(events[i]["speed_kbps"].get<double>(), 0);
  }
  // Numbers compare by value: the final speed is the floating-point 0.
  EXPECT_EQ(
      events.back(),
      json::Value::parse(R"({"downloaded":65536,"total":65536,"percent":100,"speed_kbps":0})"));
  // Keys in the payload's own order.
  EXPECT_EQ(app_.events.back().second.rfind(R"({"downloaded":)", 0), 0u);
  const auto request = server_.requests().back();
  EXPECT_EQ(request.header("Accept"), "*/*");
  EXPECT_NE(request.header("User-Agent").value_or("").find("Chrome/131.0.0.0"), std::string::npos);
  // Fetched over plain http: recorded as checked, but not as https.
  ASSERT_TRUE(verified_download(save_));
  // This flag decides whether the file may be installed: install_update turns down a download that
  // came over plain http even when its digest matched.
  EXPECT_FALSE(verified_download(save_)->over_https);
}

// A chunked response announces no length, so the total is reported as 0 and no percentage can be
// worked out from it. Sending 32 KiB at 100 KiB per second takes about 320 ms, long enough for a
// report before the final one.
TEST_F(UpdateDownload, UnannouncedLengthGivesZeroPercentUntilTheEnd) {
  auto r = fakes::HttpResponse::text(200, std::string(32 * 1024, 'q'));
  r.chunked = true;
  r.bytes_per_second = 100 * 1024;
  serve(r);
  ASSERT_FALSE(download(server_.url("/setup"), ""));  // empty digest never matches
  const auto events = app_.progress();
  ASSERT_GE(events.size(), 2u);
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["total"], 0);
    EXPECT_EQ(events[i]["percent"], 0);
  }
  // The download as a whole fails on its digest, yet the last event still says 100 percent. The
  // final report therefore comes before the digest is judged, and a page must not take it for
  // success.
  EXPECT_EQ(events.back()["percent"], 100);
}

// What stays on disk depends on where the failure happens. A finished file with the wrong digest
// is deleted and an error status leaves none, but a transfer that stalls or breaks off leaves its
// partial file. None of these is recorded as verified.
TEST_F(UpdateDownload, FailuresAndWhatIsLeftOnDisk) {
  struct Case {
    const char* what;
    fakes::HttpResponse response;
    std::string md5;
    std::string code;
    bool file_left;
  };
  auto stalled = fakes::HttpResponse::text(200, std::string(4096, 's'));
  // The server sends 1000 of the 4096 bytes and then goes quiet with the connection open, so only
  // the timeout can end the transfer. The next response closes the connection at the same point
  // instead.
  stalled.stall_after = 1000;
  auto cut = fakes::HttpResponse::text(200, std::string(4096, 'c'));
  cut.drop_after = 1000;
  const Case cases[] = {
      {"digest differs", fakes::HttpResponse::text(200, "hello"),
       "00000000000000000000000000000000", "HASH_MISMATCH", false},
      {"digest with a trailing blank", fakes::HttpResponse::text(200, "hello"),
       std::string(kMd5OfHello) + " ", "HASH_MISMATCH", false},
      {"empty digest", fakes::HttpResponse::text(200, "hello"), "", "HASH_MISMATCH", false},
      {"status 404", fakes::HttpResponse::text(404, "gone"), kMd5OfHello, "NETWORK", false},
      {"stalled transfer", stalled, kMd5OfHello, "NETWORK", true},
      {"connection cut", cut, kMd5OfHello, "NETWORK", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, the partial file of an earlier case would be taken for something the current
    // case left behind.
    fs::remove(save_);
    serve(c.response);
    // The short timeout is what ends the stalled case; with the default it would hold the test up
    // for 10 seconds.
    auto r = download(server_.url("/setup"), c.md5, 800ms);
    ASSERT_FALSE(r);
    EXPECT_EQ(update_error_code(r.error()), c.code) << r.error().detail;
    EXPECT_EQ(fs::exists(save_), c.file_left);
    EXPECT_FALSE(verified_download(save_));
  }
  // A partial file keeps what arrived.
  EXPECT_EQ(fakes::slurp(save_), std::string(1000, 'c'));
  auto bad_url = download("not a url", kMd5OfHello);
  ASSERT_FALSE(bad_url);
  EXPECT_EQ(update_error_code(bad_url.error()), "NETWORK");
}

// The paths cover a file beside the update folder, one in a subfolder, one that climbs out through
// "..", the folder itself, its parent, and a bare relative name. Only a file directly inside the
// folder is accepted.
TEST_F(UpdateDownload, SavePathMustBeAFileOfTheUpdateFolder) {
  serve(fakes::HttpResponse::text(200, "hello"));
  for (const std::string& path :
       {(cache_ / "setup.run").string(), (folder_ / "sub/setup.run").string(),
        (folder_ / "../setup.run").string(), folder_.string() + "/", (folder_ / "..").string(),
        std::string("setup.run")}) {
    auto r = download_update(app_, server_.url("/setup"), path, kMd5OfHello, {folder_, 5s, ""});
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(update_error_code(r.error()), "IO_ERROR") << path;
  }
  // No request reached the server, so the path is checked before anything is fetched and not
  // merely before the file is written.
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_FALSE(fs::exists(cache_ / "setup.run"));
}

TEST_F(UpdateDownload, CancelStopsEvenAStalledTransferAndDeletesTheFile) {
  cancel_download();  // before the start: no effect
  auto r = fakes::HttpResponse::text(200, std::string(4096, 'x'));
  // With 100 of 4096 bytes sent and a timeout of 60 seconds, nothing but the cancel can end this
  // download early.
  r.stall_after = 100;
  serve(r);
  std::thread canceller([&] {
    // Waits up to 10 seconds for the file to appear, which shows that the download has begun. A
    // cancel sent sooner could be wiped out when the download clears the flag at its start.
    for (int i = 0; i < 1000 && !fs::exists(save_); ++i)
      std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(100ms);
    cancel_download();
  });
  const auto start = std::chrono::steady_clock::now();
  auto cancelled = download(server_.url("/setup"), kMd5OfHello, 60s);
  // The thread is joined before the first assertion: a failing ASSERT returns from the test, and
  // destroying a thread that is still joinable terminates the program.
  canceller.join();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(update_error_code(cancelled.error()), "USER_CANCELLED");
  // The canceller needs at most about 10.1 seconds, so 20 leaves room for a slow machine and still
  // lies far below the 60 second timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  EXPECT_FALSE(fs::exists(save_));
  // The next download clears the flag.
  serve(fakes::HttpResponse::text(200, "hello"));
  EXPECT_TRUE(download(server_.url("/setup"), kMd5OfHello));
}

// The flag is read before each item of the body, never after its end: a
// cancel pressed once the last chunk is in leaves the checked file.
TEST_F(UpdateDownload, CancelAfterTheLastChunkChangesNothing) {
  fakes::HttpResponse r;
  r.pieces = {"hel", "lo"};
  // The second piece comes late enough to be reported: the page cancels as
  // it sees the whole length arrived.
  r.between_pieces = [](std::size_t) { std::this_thread::sleep_for(150ms); };
  serve(r);
  bool mid_stream_event = false;
  app_.on_progress = [&](const json::Value& p) {
    // Picks the report in which all 5 bytes are in but the transfer has not been closed yet. The
    // final report also says 5, but its speed is 0, so the speed tells the two apart.
    if (p["downloaded"] == 5 && p["speed_kbps"].get<double>() > 0) {
      mid_stream_event = true;
      cancel_download();
    }
  };
  auto saved = download(server_.url("/setup"), kMd5OfHello);
  // The hook refers to a local variable of this test, so it is taken off as soon as the download
  // is over.
  app_.on_progress = nullptr;
  // Guards against an empty success: if no such report came, the cancel was never sent and the
  // checks below would prove nothing.
  ASSERT_TRUE(mid_stream_event) << "the cancel came after the last chunk";
  ASSERT_TRUE(saved) << update_error_code(saved.error()) << " " << saved.error().detail;
  EXPECT_EQ(fakes::slurp(save_), "hello");
  EXPECT_TRUE(verified_download(save_));
}

// The launcher's fake: records what it was asked to start.
class RecordingLauncher final : public host::InstallerLauncher {
 public:
  // The attempt is recorded before the failure is returned, so a test can tell a start that failed
  // from one that was never tried.
  Status launch(const fs::path& program, const Strings& args) override {
    launched.emplace_back(program.string(), args);
    if (fail) return err("exec format error");
    return {};
  }
  std::vector<std::pair<std::string, Strings>> launched;
  bool fail = false;
};

class Handover : public UpdateDownload {
 public:
  // The setup program fetched over https from the local TLS front.
  void fetch_over_https() {
    serve(fakes::HttpResponse::text(200, "hello"));
    // The TLS front lives only for this call. The downloaded file and its record outlast it, and
    // those are what the hand-over looks at. The front's own certificate is passed along so that
    // the connection to it is accepted.
    fakes::TlsFront tls(server_.port());
    auto r = download_update(app_, tls.url("/setup"), save_, kMd5OfHello,
                             {folder_, 10s, tls.certificate_pem()});
    ASSERT_TRUE(r) << r.error().detail;
    ASSERT_TRUE(verified_download(save_)->over_https);
  }
  RecordingLauncher launcher_;
  HandoverOptions options_{{"--minimized"}, ""};
};

TEST_F(Handover, StartsTheCheckedSetupProgramAndEnds) {
  fetch_over_https();
  ASSERT_TRUE(install_update(app_, save_, launcher_, options_));
  ASSERT_EQ(launcher_.launched.size(), 1u);
  EXPECT_EQ(launcher_.launched[0].first, save_);
  EXPECT_EQ(launcher_.launched[0].second, (Strings{"/S", "/UPDATE", "/R", "/ARGS", "--minimized"}));
  // Announcing the exit is the last event, so the page hears of it once the setup program has been
  // started. The payload is the JSON text null, not an empty string.
  EXPECT_EQ(app_.events.back(),
            (std::pair<std::string, std::string>{"update-before-exit", "null"}));
  // An empty optional does not equal 0, so this also proves that exit was called at all.
  EXPECT_EQ(app_.exit_code, 0);
}

// The checks before the start are that the file exists, was downloaded and checked, came over
// https, is unchanged since, and needs no signature check this platform cannot do. Each refusal
// has its own text, and in none of the cases does the program ask to exit.
TEST_F(Handover, RefusesWhatWasNotCheckedAndStaysWhenTheStartFails) {
  struct Case {
    const char* what;
    std::function<void(Handover&)> prepare;
    std::string path;  // "" the download's
    std::string code;
  };
  const Case cases[] = {
      {"nothing there", [](Handover&) {}, "/nonexistent/setup.run", "INSTALLER_NOT_FOUND"},
      {"a file never downloaded",
       [](Handover& h) { fakes::write_text(h.folder_ / "other.run", "#!/bin/sh\n"); }, "other",
       "INSTALL_FAILED:安装包未经下载校验"},
      {"fetched over plain http",
       [](Handover& h) {
         h.serve(fakes::HttpResponse::text(200, "hello"));
         ASSERT_TRUE(h.download(h.server_.url("/setup"), kMd5OfHello));
       },
       "", "INSTALL_FAILED:安装包不是通过 https 下载的"},
      {"changed after the check",
       [](Handover& h) {
         h.fetch_over_https();
         fakes::write_text(h.save_, "hello, changed");
       },
       "", "INSTALL_FAILED:安装包在下载后被改动"},
      {"the build names a signer",
       [](Handover& h) {
         h.fetch_over_https();
         h.options_.signing_certificate = "-----BEGIN CERTIFICATE-----";
       },
       "", "INSTALL_FAILED:此平台无法校验安装包签名"},
      {"the setup program cannot start",
       [](Handover& h) {
         h.fetch_over_https();
         h.launcher_.fail = true;
       },
       "", "INSTALL_FAILED:安装程序无法启动: exec format error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one fixture, so what a case may change is put back first. Otherwise the
    // certificate set by the signer case would make the next one fail for the wrong reason.
    options_ = {{"--minimized"}, ""};
    launcher_.launched.clear();
    launcher_.fail = false;
    app_.events.clear();
    // An ASSERT that fails inside prepare returns only from that function. The loop goes on, and
    // the error code below is then likely to differ as well.
    c.prepare(*this);
    const std::string path = c.path.empty()      ? save_
                             : c.path == "other" ? (folder_ / "other.run").string()
                                                 : c.path;
    auto r = install_update(app_, path, launcher_, options_);
    ASSERT_FALSE(r);
    EXPECT_EQ(update_error_code(r.error()), c.code);
    // The exit code is not reset between cases, so an exit asked for by an earlier case would show
    // up here too.
    EXPECT_FALSE(app_.exit_code);
    // Only the last case gets as far as the launcher, and its error text marks it. For the others
    // the list must stay empty, which shows that the refusal came before any start.
    const bool tried = c.code.find("无法启动") != std::string::npos;
    EXPECT_EQ(launcher_.launched.size(), tried ? 1u : 0u);
  }
}

TEST(SystemInstallerLauncher, StartsTheFileDetachedWithItsArguments) {
  fakes::TempDir dir;
  const fs::path script = dir / "setup.run";
  const fs::path out = dir / "args.txt";
  // The script writes its arguments to a ".part" file and then renames it. The rename makes
  // args.txt appear complete in one step, so the loop that waits for it cannot read a half-written
  // line.
  fakes::write_text(script, "#!/bin/sh\nprintf '%s|' \"$@\" > \"" + out.string() +
                                ".part\"\nmv \"" + out.string() + ".part\" \"" + out.string() +
                                "\"\n");
  host::SystemInstallerLauncher launcher;
  ASSERT_TRUE(launcher.launch(script, {"/S", "/ARGS", "a b", "$HOME"}));
  // The launcher does not wait for the program it starts, so the test polls for its result for up
  // to 5 seconds.
  for (int i = 0; i < 500 && !fs::exists(out); ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(fakes::slurp(out), "/S|/ARGS|a b|$HOME|");  // no shell between us and it
  struct stat st {};
  ASSERT_EQ(::stat(script.c_str(), &st), 0);
  // The file has to be executable to be started, and after the launch its owner alone can read,
  // write and run it.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A file that is no program fails to start.
  fakes::write_text(dir / "garbage.run", std::string("\x7f\x01\x02garbage", 10));
  // The launch itself reports that the file could not be executed, although the program runs
  // detached. install_update depends on this to stay open when the setup program does not start.
  EXPECT_FALSE(launcher.launch(dir / "garbage.run", {}));
}

// Checks the commands as the page calls them, by name and with JSON in and out. The download is
// asynchronous because it can take long; the others answer synchronously, so a cancel can be
// handled while a download runs.
TEST(SelfUpdateCommands, ModesAndAnswers) {
  cmd::CommandTable table;
  register_commands(table);
  for (const char* sync : {"get_app_version", "get_platform_key", "compare_versions",
                           "get_temp_dir", "cancel_download", "install_update"})
    EXPECT_EQ(table.mode_of(sync), cmd::Mode::Sync) << sync;
  EXPECT_EQ(table.mode_of("download_update"), cmd::Mode::Async);
  fakes::RecordingApp app;
  // Builds a call with its own responder, dispatches it and waits for the answer, so synchronous
  // and asynchronous commands can be tested alike.
  auto call = [&](const char* name, json::Value args) {
    auto [inv, responder] = fakes::make_call(name, std::move(args));
    EXPECT_TRUE(table.dispatch(std::move(inv), cmd::Context{&app, nullptr, nullptr}));
    return responder->wait();
  };
  EXPECT_EQ(call("compare_versions", {{"a", "1.10"}, {"b", "1.9"}}).json, "1");
  EXPECT_EQ(call("get_app_version", json::Value::object()).json, R"("1.5.2")");
  auto missing = call("install_update", {{"filePath", "/nonexistent/setup.run"}});
  EXPECT_FALSE(missing.ok);
  // The error reaches the page as a JSON string, hence the inner quotation marks.
  EXPECT_EQ(missing.json, R"("INSTALLER_NOT_FOUND")");
}

}  // namespace
}  // namespace tw::commands::upgrade
