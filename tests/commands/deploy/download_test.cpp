// Downloads against a local fake CDN: progress events, digests, cancellation
// and bad servers, and what each leaves on disk.
#include "commands/deploy/download.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <future>
#include <memory>
#include <thread>

#include "platform/host/held_temp.h"
#include "tests/commands/deploy/install_test_support.h"
#include "tests/fakes/http_server.h"
#include "tests/fakes/recording.h"
#include "tests/fakes/temp_dir.h"

namespace tw::commands::deploy {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fakes::HttpResponse;
using install_testing::names_in;
using install_testing::slurp;
using install_testing::TimedApp;
using install_testing::write_text;

// Tests take the expected digest from the very bytes they serve, so a changed payload needs no new
// constant. For SHA-256 the result is 64 lower-case hex digits.
std::string sha256_hex(const std::string& bytes) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), out, &n, EVP_sha256(), nullptr);
  std::string hex;
  // EVP_Digest sets n to the 32 bytes it wrote, while the buffer has room for the largest digest;
  // going by n keeps the unset rest out. The two-digit format keeps leading zeros, so byte 10
  // becomes "0a".
  for (unsigned i = 0; i < n; ++i)
    hex += fmt::format("{:02x}", out[i]);
  return hex;
}

std::string upper(std::string s) {
  // std::toupper is undefined for negative values, and a plain char above 127 may be negative,
  // hence the detour through unsigned char.
  for (char& c : s)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Fixed bytes that repeat only after 251 positions (0, 131, 11, 142, ...). Since 251 is odd and
// prime, a block lost, doubled or moved by a power of two shifts the pattern and shows up in the
// comparison of contents.
std::string payload_of(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    s[i] = static_cast<char>((i * 131) % 251);
  return s;
}

class DownloadTest : public ::testing::Test {
 protected:
  // The cancel flag belongs to the process, not to the fixture, and a download leaves it set.
  // Without the reset on both sides, a test that cancels would end the next test's download as
  // well.
  void SetUp() override { reset_file_download_cancel(); }
  void TearDown() override { reset_file_download_cancel(); }

  void serve(std::string path, HttpResponse response) {
    // The handler holds its own copy of the response, so each request gets the same answer. It
    // also means that fields such as bytes_per_second must be set before serve is called; later
    // changes would not reach the route.
    server.route("GET", path, [response](const fakes::HttpRequest&) { return response; });
  }
  // Leaving out sha hands over nullopt, which asks for no digest check. The last argument is the
  // step number that comes back in the progress payload.
  Result<DownloadResult> download(const std::string& path, std::optional<std::string> sha = {}) {
    return download_with_progress(app, server.url(path), dest.string(), sha, 2);
  }

  fakes::HttpServer server;
  fakes::TempDir dir;
  // Built from dir, so it has to be declared after it. Nothing in the fixture creates the
  // "downloads" folder: a test that does not write an earlier file there also shows that a
  // download makes the missing folder.
  fs::path dest = dir / "downloads" / "node-v22.tar.gz";
  TimedApp app;
};

TEST_F(DownloadTest, ThrottlesProgressAndSendsNoClosingEvent) {
  const std::string body = payload_of(3 * 1024 * 1024);
  HttpResponse r = HttpResponse::text(200, body, "application/octet-stream");
  r.bytes_per_second = 4 * 1024 * 1024;  // about 0.75 s: several events
  serve("/node.tar.gz", r);

  auto result = download("/node.tar.gz", sha256_hex(body));
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->verified);
  EXPECT_EQ(result->path, dest.string());
  EXPECT_EQ(slurp(dest), body);
  // names_in lists hidden files too, so this also proves that the temporary file next to the
  // destination is gone.
  EXPECT_EQ(names_in(dest.parent_path()), std::vector<std::string>{"node-v22.tar.gz"});

  auto events = app.events(kProgressEvent);
  // At one event per 100 ms, 0.75 s has room for about seven. Three is a loose lower bound for
  // slow machines and still gives the loop below two pairs to compare.
  ASSERT_GE(events.size(), 3u);
  // Every event, the last included, keeps the 100 ms spacing: the end of the
  // transfer sends none of its own.
  for (std::size_t i = 1; i < events.size(); ++i) {
    // The times are taken in TimedApp::emit after the payload was parsed, so two of them can lie a
    // little closer together than the sends did; 10 ms are allowed for that.
    EXPECT_GE(events[i].at - events[i - 1].at, std::chrono::milliseconds(90)) << i;
    EXPECT_GE(events[i].payload["percent"].get<double>(),
              events[i - 1].payload["percent"].get<double>());
  }
  // Only an upper bound: as no closing event is sent, the last one may well report less than 100.
  EXPECT_LE(events.back().payload["percent"].get<double>(), 100.0);
  EXPECT_EQ(events.back().payload["step"], 2);
  EXPECT_GT(events.back().payload["speed_kbps"].get<double>(), 0.0);
  // Exactly percent, step and speed_kbps; a field added to the payload fails here.
  EXPECT_EQ(events.back().payload.size(), 3u);
  EXPECT_TRUE(app.logged("开始下载: " + server.url("/node.tar.gz")));
  EXPECT_TRUE(app.logged("SHA256 校验通过 ✅"));
  EXPECT_TRUE(app.logged("⏱️ [下载] node-v22.tar.gz → "));
}

TEST_F(DownloadTest, WithoutLengthEveryEventSaysZeroPercent) {
  HttpResponse r = HttpResponse::text(200, payload_of(512 * 1024), "application/octet-stream");
  // A chunked answer carries no Content-Length, so there is no total to divide by. At 1 MiB/s the
  // 512 KiB take about half a second, long enough for events to be due.
  r.chunked = true;
  r.bytes_per_second = 1024 * 1024;
  serve("/chunked", r);
  ASSERT_TRUE(download("/chunked"));
  auto events = app.events(kProgressEvent);
  // Without this the loop would pass with nothing to look at.
  ASSERT_FALSE(events.empty());
  for (const auto& e : events)
    EXPECT_EQ(e.payload["percent"].get<double>(), 0.0);
}

TEST_F(DownloadTest, DigestTable) {
  const std::string body = "abc";
  // The well-known SHA-256 of "abc", written out so that the accepted rows do not depend on
  // sha256_hex.
  const std::string digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  serve("/f", HttpResponse::text(200, body));
  struct Case {
    const char* name;
    std::string expected;
    bool accepted;
  };
  // Letter case is the only difference that is forgiven: the row with a blank in front shows that
  // the expected text is not trimmed before the comparison.
  const Case cases[] = {
      {"lower case", digest, true},
      {"upper case", upper(digest), true},
      {"other digest", sha256_hex("abd"), false},
      {"empty text", "", false},
      {"blank around", " " + digest, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Put back in each round, because an accepted row leaves "abc" at the destination and a
    // wrongly replaced file could then not be told from an untouched one.
    write_text(dest, "previous archive");
    auto result = download("/f", c.expected);
    if (c.accepted) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_TRUE(result->verified);
      EXPECT_EQ(slurp(dest), body);
    } else {
      ASSERT_FALSE(result);
      // The message repeats the expected text just as the caller passed it, blank included, while
      // the actual digest is in lower case.
      EXPECT_EQ(result.error(), "SHA256 校验失败 ❌ 期望: " + c.expected + " 实际: " + digest);
      EXPECT_EQ(slurp(dest), "previous archive");  // the tampered file never replaces it
      EXPECT_TRUE(app.logged(result.error()));
    }
    EXPECT_EQ(names_in(dest.parent_path()), std::vector<std::string>{"node-v22.tar.gz"});
  }
  // Three bytes arrive with the head: no progress event at all.
  EXPECT_TRUE(app.events(kProgressEvent).empty());
}

TEST_F(DownloadTest, ErrorAnswersTouchNothing) {
  serve("/missing", HttpResponse::text(404, "no such file"));
  serve("/broken", HttpResponse::text(500, "oops"));
  // A cancel pending at the same moment changes nothing: the answer is the error.
  for (bool cancel_pending : {false, true}) {
    SCOPED_TRACE(cancel_pending ? "cancel pending" : "no cancel");
    // The first round ends with an archive in this folder, so without the removal the check for a
    // missing folder would fail in the second round.
    fs::remove_all(dest.parent_path());
    // One call covers both requests of the round, since the first download does not clear the
    // flag.
    if (cancel_pending) cancel_file_download();
    auto missing = download("/missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "HTTP error: 404 Not Found");
    EXPECT_FALSE(fs::exists(dest.parent_path()));  // not even the folder

    write_text(dest, "previous archive");
    auto broken = download("/broken");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), "HTTP error: 500 Internal Server Error");
    EXPECT_EQ(slurp(dest), "previous archive");
    EXPECT_EQ(names_in(dest.parent_path()), std::vector<std::string>{"node-v22.tar.gz"});
    EXPECT_TRUE(app.events(kProgressEvent).empty());
  }
}

TEST_F(DownloadTest, NextDownloadClearsPartFilesThatKilledOnesLeft) {
  const std::string body = payload_of(64 * 1024);
  serve("/f", HttpResponse::text(200, body, "application/octet-stream"));
  const fs::path folder = dest.parent_path();
  // What killed downloads leave behind: their hidden files, for this
  // destination and for another one of the same folder.
  write_text(folder / ".node-v22.tar.gz.0123456789ab.part", "half");
  write_text(folder / ".node-v20.tar.gz.ba9876543210.part", "older half");
  // Hidden and ending in .part like the leftovers, but without the twelve hex digits between name
  // and ending: the ending alone must not be enough to get a file deleted.
  write_text(folder / ".notes.part", "not ours");
  // A download into the same folder that is still running keeps its file.
  auto running = host::create_held_file(folder, {".node-v18.zip.", ".part"}, 0600);
  ASSERT_TRUE(running) << running.error().text;

  auto result = download("/f");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(slurp(dest), body);
  // The order is fixed whatever create_held_file puts in the middle of its name: "." sorts before
  // "n", and ".nod" before ".not".
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{running->path().filename().string(),
                                                        ".notes.part", "node-v22.tar.gz"}));
}

TEST_F(DownloadTest, ConnectionFailureIsNamed) {
  std::string url;
  {
    // The server ends with this block, which leaves a well-formed local URL that nobody answers.
    // The download below is called directly because the helper would build its URL from the
    // fixture's live server.
    fakes::HttpServer gone;
    url = gone.url("/x");
  }
  auto result = download_with_progress(app, url, dest.string(), std::nullopt, 1);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().rfind("Connection failed: ", 0), 0u) << result.error();
}

TEST_F(DownloadTest, DroppedConnectionLeavesNoPartialFile) {
  HttpResponse r = HttpResponse::text(200, payload_of(1024 * 1024), "application/octet-stream");
  // The 200 head and 300 KiB of the 1 MiB arrive first, so the failure comes in the middle of the
  // body, when a partial file can already exist.
  r.drop_after = 300 * 1024;
  serve("/drop", r);
  write_text(dest, "previous archive");
  auto result = download("/drop");
  ASSERT_FALSE(result);
  // A lost connection must not look like the user's own cancel.
  EXPECT_NE(result.error(), kCancelledText);
  EXPECT_EQ(slurp(dest), "previous archive");
  EXPECT_EQ(names_in(dest.parent_path()), std::vector<std::string>{"node-v22.tar.gz"});
}

TEST_F(DownloadTest, CancelBeforeStartEndsAtFirstChunk) {
  serve("/f", HttpResponse::text(200, payload_of(64 * 1024)));
  cancel_file_download();
  auto result = download("/f");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "cancelled");
  EXPECT_TRUE(file_download_cancel_requested());  // a download never clears the flag
  // Holds for an empty folder as well as for a missing one, since names_in returns nothing for
  // both.
  EXPECT_TRUE(names_in(dest.parent_path()).empty());
}

TEST_F(DownloadTest, CancelDuringTransferDeletesTheFile) {
  HttpResponse r = HttpResponse::text(200, payload_of(4 * 1024 * 1024), "application/octet-stream");
  // The whole body would take 8 s, so a cancel at the first progress event comes long before the
  // end. The callback runs on the emitting thread, which means the flag is set before emit
  // returns.
  r.bytes_per_second = 512 * 1024;
  serve("/slow", r);
  write_text(dest, "previous archive");
  app.on_event = [](const TimedApp::Event& e) {
    if (e.name == kProgressEvent) cancel_file_download();
  };
  auto result = download("/slow");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "cancelled");
  EXPECT_EQ(slurp(dest), "previous archive");
  EXPECT_EQ(names_in(dest.parent_path()), std::vector<std::string>{"node-v22.tar.gz"});
}

TEST_F(DownloadTest, CancelReachesAStalledTransfer) {
  HttpResponse r = HttpResponse::text(200, payload_of(1024 * 1024), "application/octet-stream");
  r.stall_after = 64 * 1024;  // the server goes quiet and keeps the connection open
  serve("/stall", r);
  // Nothing arrives any more, so no chunk sees the flag: the page cancels from
  // the side while the transfer hangs.
  std::thread page([] {
    // Half a second lets the first 64 KiB arrive and the transfer fall silent, so that the cancel
    // meets a waiting read and not a chunk.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    cancel_file_download();
  });
  auto result = download("/stall");
  // Joined before the assertions: a failing ASSERT returns at once, and destroying a thread that
  // is still joinable ends the whole process.
  page.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "cancelled");
  EXPECT_TRUE(names_in(dest.parent_path()).empty());
}

// The flag is read before each item of the body, never after its end: a
// cancel that comes once the last chunk is in, or a pending one when the
// body is empty, leaves a finished download.
TEST_F(DownloadTest, TheEndOfTheBodyIsNoItemToCancel) {
  {
    SCOPED_TRACE("cancel after the last chunk");
    HttpResponse r;
    r.headers = {{"Content-Type", "application/octet-stream"}};
    r.pieces = {"first half,", "second half"};
    // The second piece comes late enough to be reported: the page cancels
    // as it sees the download at 100 %.
    r.between_pieces = [](std::size_t) { std::this_thread::sleep_for(150ms); };
    serve("/late", r);
    app.on_event = [](const TimedApp::Event& e) {
      // Each piece has 11 of the 22 bytes, so the first brings 50 % and only the second reaches
      // 100.
      if (e.name == kProgressEvent && e.payload["percent"].get<double>() >= 100)
        cancel_file_download();
    };
    auto result = download("/late", sha256_hex("first half,second half"));
    app.on_event = nullptr;
    // Also the precondition of the next block: nothing resets the flag in between, so the empty
    // download starts with the cancel pending.
    ASSERT_TRUE(file_download_cancel_requested()) << "the page's cancel came";
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->verified);
    EXPECT_EQ(slurp(dest), "first half,second half");
  }
  {
    SCOPED_TRACE("empty body with a cancel pending");
    serve("/empty", HttpResponse::text(200, "", "application/octet-stream"));
    auto result = download("/empty", sha256_hex(""));
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->verified);
    // The destination still held the 22 bytes of the first block, so this shows that an empty
    // download replaces an older file too.
    EXPECT_EQ(slurp(dest), "");
    EXPECT_EQ(names_in(dest.parent_path()), std::vector<std::string>{"node-v22.tar.gz"});
  }
}

// A read error is an item too: when the flag was set after the chunk before
// it, the download ends "cancelled", not with the error.
TEST_F(DownloadTest, ReadErrorAfterACancelEndsCancelled) {
  HttpResponse r;
  r.headers = {{"Content-Type", "application/octet-stream"}};
  r.pieces = {"aaaa", "bbbb", "cccc"};
  r.between_pieces = [](std::size_t) { std::this_thread::sleep_for(150ms); };
  // With a body made of pieces this counts pieces; for a plain body, as in the dropped connection
  // test, it counts bytes.
  r.drop_after = 2;  // the connection closes after the second piece
  serve("/drop", r);
  app.on_event = [](const TimedApp::Event& e) {
    // After the first piece 4 of 12 bytes are in, 33 %; after the second 8 of 12, 67 %. The flag
    // is therefore set with the last piece that arrives, and the next item is the read error.
    if (e.name == kProgressEvent && e.payload["percent"].get<double>() > 50) cancel_file_download();
  };
  auto result = download("/drop");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "cancelled");
  EXPECT_TRUE(names_in(dest.parent_path()).empty());
}

TEST(LocalFileHashTest, Table) {
  fakes::TempDir dir;
  write_text(dir / "a.bin", "abc");
  const std::string digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

  auto match = sha256_file((dir / "a.bin").string(), upper(digest));
  ASSERT_TRUE(match);
  EXPECT_TRUE(match->exists);
  EXPECT_TRUE(match->hash_match);
  EXPECT_EQ(match->local_hash, digest);

  // A digest that does not match is an answer, not an error: the call succeeds and only hash_match
  // is false.
  auto differ = sha256_file((dir / "a.bin").string(), digest + " ");
  ASSERT_TRUE(differ);
  EXPECT_FALSE(differ->hash_match);

  auto missing = sha256_file((dir / "none.bin").string(), digest);
  // A missing file also counts as a successful check, with null in place of the hash.
  ASSERT_TRUE(missing);
  json::Record j = *missing;
  EXPECT_EQ(json::to_text(j), R"({"exists":false,"hash_match":false,"local_hash":null})");

  auto folder = sha256_file(dir.path().string(), digest);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().rfind("Failed to open file: ", 0), 0u);

  // A pipe without a writer and an endless device answer at once, refused.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  // Opening a pipe for reading normally blocks until a writer comes, and /dev/zero never reaches
  // an end, so hashing either one without looking at the file type first would hang.
  for (const std::string& path : {(dir / "pipe").string(), std::string("/dev/zero")}) {
    // On a thread of its own, left behind if it hangs, so a fault fails the test.
    auto promise = std::make_shared<std::promise<Result<LocalFileHashResult>>>();
    auto answer = promise->get_future();
    // The thread may outlive the test after a timeout, so it copies path and digest and shares
    // ownership of the promise. The future of std::async would not do: its destructor waits for
    // the thread.
    std::thread([promise, path, digest] {
      promise->set_value(sha256_file(path, digest));
    }).detach();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready) << path;
    auto refused = answer.get();
    ASSERT_FALSE(refused) << path;
    EXPECT_EQ(refused.error(), "Failed to open file: not a regular file") << path;
  }
}

TEST(DownloadCommandsTest, DispatchAnswersInDeclaredOrder) {
  fakes::HttpServer server;
  server.route("GET", "/f",
               [](const fakes::HttpRequest&) { return HttpResponse::text(200, "abc"); });
  fakes::TempDir dir;
  fakes::RecordingApp app;
  Runtime runtime;
  cmd::CommandTable table;
  register_download_commands(table);
  cmd::Context ctx{&app, &runtime, nullptr};

  // This test has no fixture to reset the flag, so the command also makes sure that the download
  // below does not start cancelled.
  auto [reset, reset_answer] =
      fakes::make_call("reset_file_download_cancel", json::Value::object());
  ASSERT_TRUE(table.dispatch(std::move(reset), ctx));
  // Read straight after dispatch, without wait(): the reset has to be answered by the time
  // dispatch returns.
  EXPECT_EQ(reset_answer->answer()->json, "null");

  const std::string dest = (dir / "x" / "f.bin").string();
  auto [call, answer] = fakes::make_call(
      "download_to_file", json::Value{{"url", server.url("/f")}, {"destPath", dest}, {"step", 3}});
  ASSERT_TRUE(table.dispatch(std::move(call), ctx));
  auto reply = answer->wait();
  ASSERT_TRUE(reply.ok) << reply.json;
  // Compared as text, so the order of the fields counts too. No digest was passed, and verified is
  // still true: the value alone does not prove that a digest was compared.
  EXPECT_EQ(reply.json,
            json::to_text(json::Record{{"success", true}, {"path", dest}, {"verified", true}}));

  // A bad argument does not stop the dispatch, which returns true for the known command; the
  // refusal arrives as the answer.
  auto [bad, bad_answer] = fakes::make_call(
      "download_to_file", json::Value{{"url", server.url("/f")}, {"destPath", dest}, {"step", -1}});
  ASSERT_TRUE(table.dispatch(std::move(bad), ctx));
  EXPECT_FALSE(bad_answer->wait().ok);
}

}  // namespace
}  // namespace tw::commands::deploy
