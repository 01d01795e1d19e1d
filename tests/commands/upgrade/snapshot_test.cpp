// Dependency snapshots: the package lookup, the unpacking with its checks,
// and installs from a local archive and from a fake CDN on 127.0.0.1.
#include "commands/upgrade/snapshot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "commands/deploy/download.h"
#include "commands/upgrade/commands.h"
#include "tests/commands/deploy/install_test_support.h"
#include "tests/commands/deploy/network_test_support.h"
#include "tests/fakes/http_server.h"
#include "tests/fakes/recording.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fixtures/archive_writer.h"
#include "tests/sdk/sdk_test_support.h"

namespace tw::commands::upgrade {
namespace {

namespace fs = std::filesystem;
using fixtures::ArchiveEntry;
using fixtures::ArchiveFormat;
using install_testing::names_in;
using install_testing::TimedApp;

constexpr const char* kKey = "linux-x64";
// Used both as the version the manifest pins and as the one in the packed package.json. The two
// must agree for an install to succeed, so a test that wants a mismatch replaces just one of them.
constexpr const char* kVersion = "2026.1.6";

// A complete platform tree as the CDN packs it.
std::vector<ArchiveEntry> platform_tree(const std::string& version = kVersion,
                                        bool with_plugins = true) {
  // The order matters: the test of the unpacked tree replaces the element at index 3, the
  // package.json, to try other manifests.
  std::vector<ArchiveEntry> e = {
      ArchiveEntry::dir("node_modules/"),
      ArchiveEntry::dir("node_modules/tidewick/"),
      ArchiveEntry::file("node_modules/tidewick/tidewick.mjs", "// entry\n", 0755),
      ArchiveEntry::file("node_modules/tidewick/package.json",
                         R"({"name":"tidewick","version":")" + version + R"("})"),
      ArchiveEntry::file("node_modules/dep/index.js", "module.exports = 1;\n"),
      ArchiveEntry::symlink("node_modules/.bin/dep", "../dep/index.js"),
  };
  // The folder of bundled plug-ins is what the check of the unpacked tree asks for after the entry
  // script. Leaving it out gives an archive that unpacks well and then fails that check.
  if (with_plugins) e.push_back(ArchiveEntry::dir("node_modules/tidewick/dist/extensions/"));
  return e;
}

// Lists the stage of every progress event in order and keeps repeats, so the length depends on how
// often progress was reported.
std::vector<std::string> stages(const TimedApp& app) {
  std::vector<std::string> out;
  for (const auto& e : app.events(kSnapshotProgressEvent))
    out.push_back(e.payload["stage"]);
  return out;
}

std::vector<std::string> lines_starting(const TimedApp& app, std::string_view start) {
  std::vector<std::string> out;
  for (const auto& l : app.log_lines())
    if (l.rfind(start, 0) == 0) out.push_back(l);
  return out;
}

// Everything below `root`, as relative paths in order (links not followed).
std::vector<std::string> tree_of(const fs::path& root) {
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it)
    out.push_back(it->path().lexically_relative(root).string());
  // A directory iterator promises no order, so the paths are sorted before they are compared with
  // a fixed list.
  std::sort(out.begin(), out.end());
  return out;
}

// All trailing slashes are taken off the base and a single one is put between it and the package's
// path. The path itself is left alone, so one that begins with "/" ends up behind two slashes. An
// empty base is not an error and gives "/deps/a.tar.zst".
TEST(SnapshotPackage, AddressJoinsBaseAndUrl) {
  deploy::ComponentManifest c{kVersion, {{kKey, {"deps/a.tar.zst", 42, "ab"}}}};
  const std::pair<std::string, std::string> cases[] = {
      {"https://cdn.example//", "https://cdn.example/deps/a.tar.zst"},
      {"https://cdn.example", "https://cdn.example/deps/a.tar.zst"},
      {"", "/deps/a.tar.zst"},
  };
  for (const auto& [base, url] : cases) {
    auto p = find_snapshot_package(c, base, kKey);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->url, url) << base;
    EXPECT_EQ(p->size, 42u);
    EXPECT_EQ(p->version, kVersion);
  }
  c.packages[kKey].url = "/deps/a.tar.zst";  // a leading "/" stays
  EXPECT_EQ(find_snapshot_package(c, "https://cdn.example/", kKey)->url,
            "https://cdn.example//deps/a.tar.zst");
  // A platform that the manifest does not list is an error naming the platform, not a package with
  // an empty address.
  auto missing = find_snapshot_package(c, "https://cdn.example", "win-x64");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "tidewick_with_deps 中无平台 win-x64 的快照包");
}

class Extraction : public ::testing::Test {
 protected:
  // Every call writes the same file name, so a later archive replaces the earlier one and the
  // returned path stays the same.
  fs::path write(const std::vector<ArchiveEntry>& entries) {
    const fs::path out = dir / "snapshot.tar.zst";
    fixtures::write_archive(out, ArchiveFormat::TarZst, entries);
    return out;
  }
  fakes::TempDir dir;
  fs::path prefix = dir / "tools" / "tidewick";
  TimedApp app;
};

TEST_F(Extraction, ReplacesTheTreeAndReportsStages) {
  fakes::write_text(prefix / "node_modules/stale/old.js", "old");
  // This file lies beside node_modules and must survive: only the node_modules folder is replaced,
  // not the whole prefix.
  fakes::write_text(prefix / "package.json", "{}");
  const fs::path archive = write(platform_tree());
  ASSERT_TRUE(extract_deps_snapshot(app, prefix, archive, kVersion));

  auto st = stages(app);
  // Only the first two and the last two stages are fixed. The number of "extracting" events in
  // between may vary, so the count is a lower bound.
  ASSERT_GE(st.size(), 4u);
  EXPECT_EQ(st.front(), "cleaning");
  EXPECT_EQ(st[1], "extracting");
  EXPECT_EQ(st[st.size() - 2], "verifying");
  EXPECT_EQ(st.back(), "done");
  // Only the contents of regular files count as extracted; folders and links add nothing. For this
  // tree that is 9 + 40 + 20 = 69 bytes.
  std::uint64_t file_bytes = 0;
  for (const auto& e : platform_tree())
    file_bytes += e.type == ArchiveEntry::Type::File ? e.content.size() : 0;
  // The two sizes measure different things: extractedBytes is unpacked content, while totalBytes
  // is the size of the compressed archive. Their ratio is not the percentage, which the last event
  // gives as 100.
  const auto done = app.events(kSnapshotProgressEvent).back().payload;
  EXPECT_EQ(done, (json::Value{{"stage", "done"},
                               {"extractedBytes", file_bytes},
                               {"totalBytes", fs::file_size(archive)},
                               {"percent", 100.0},
                               {"message", "依赖快照安装完成 ✅"}}));
  EXPECT_EQ(names_in(prefix), (std::vector<std::string>{"node_modules", "package.json"}));
  EXPECT_EQ(tree_of(prefix / "node_modules"),
            (std::vector<std::string>{".bin", ".bin/dep", "dep", "dep/index.js", "tidewick",
                                      "tidewick/dist", "tidewick/dist/extensions",
                                      "tidewick/package.json", "tidewick/tidewick.mjs"}));
  EXPECT_EQ(fs::read_symlink(prefix / "node_modules/.bin/dep"), "../dep/index.js");
}

// A percentage of 250 is reported as 100.0 and one of -1 as 0.0. The payloads are compared as text
// because parsing would hide both the order of the keys and the ".0" that keeps the number a
// floating-point one.
TEST(SnapshotProgress, PayloadKeysInOrderAndPercentClamped) {
  fakes::RecordingApp app;
  emit_snapshot_progress(app, "extracting", 5, 10, 250.0, "m");
  emit_snapshot_progress(app, "extracting", 0, 0, -1.0, "m");
  EXPECT_EQ(
      app.payloads(kSnapshotProgressEvent),
      (std::vector<std::string>{
          R"({"stage":"extracting","extractedBytes":5,"totalBytes":10,"percent":100.0,"message":"m"})",
          R"({"stage":"extracting","extractedBytes":0,"totalBytes":0,"percent":0.0,"message":"m"})"}));
}

// An entry is accepted only when its name begins with exactly "node_modules/". The comparison is
// literal: a leading "./", other capitals or a longer folder name are all skipped. Skipping is no
// error in itself; the install fails afterwards because the entry script is missing.
TEST_F(Extraction, SevenEntriesOutsideNodeModulesAreSkipped) {
  sdk::testing::LogCapture logs;
  const fs::path archive = write({
      ArchiveEntry::file("../evil.txt", "x"),
      ArchiveEntry::file("/abs.txt", "x"),
      ArchiveEntry::file("other/x.txt", "x"),
      ArchiveEntry::file("./node_modules/dot.txt", "x"),
      ArchiveEntry::file("C:/win.txt", "x"),
      ArchiveEntry::file("Node_modules/case.txt", "x"),
      ArchiveEntry::dir("node_modules2/"),
  });
  auto r = extract_deps_snapshot(app, prefix, archive, kVersion);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "平价校验失败：缺少 tidewick 入口 " +
                           (prefix / "node_modules/tidewick/tidewick.mjs").string());
  const auto warnings = lines_starting(app, "⚠️ 跳过不安全的快照条目: ");
  // Seven entries are skipped but only five warnings reach the page, so the warnings cannot serve
  // as a count. The log line checked below has the full number.
  ASSERT_EQ(warnings.size(), 5u);
  EXPECT_EQ(warnings[0], "⚠️ 跳过不安全的快照条目: ../evil.txt");
  EXPECT_NE(logs.text().find("解压完成: entries=0, extracted_bytes=0, skipped=7"),
            std::string::npos);
  // The temporary folder holds only the archive and the tools folder, so "../evil.txt" left
  // nothing in it. The check after it shows that the prefix is empty as well.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"snapshot.tar.zst", "tools"}));
  EXPECT_EQ(names_in(prefix), std::vector<std::string>{});
}

TEST_F(Extraction, NothingIsWrittenOutsideOrThroughALink) {
  // The full tree comes first in the archive, so the final checks pass and the test sees only how
  // the added entries are handled.
  auto entries = platform_tree();
  // Each entry is judged on its own. The link "evil" sits in node_modules, so its three ".." steps
  // lead past the prefix and tools into the temporary folder, outside the tree. The name with
  // "a/../.." would land beside node_modules. A "./" after the first folder is harmless, unlike
  // the leading one in the test above.
  const std::vector<ArchiveEntry> hostile = {
      ArchiveEntry::file("node_modules/./dot.txt", "kept"),            // unpacked
      ArchiveEntry::file("node_modules/a/../../escape.txt", "x"),      // unsafe name
      ArchiveEntry::symlink("node_modules/evil", "../../../outside"),  // leaves the tree
      ArchiveEntry::hardlink("node_modules/passwd", "/etc/passwd"),    // not of this archive
      ArchiveEntry::symlink("node_modules/lnk", "dep"),                // inside: kept
      ArchiveEntry::file("node_modules/lnk/through.txt", "x"),         // through that link
  };
  entries.insert(entries.end(), hostile.begin(), hostile.end());
  ASSERT_TRUE(extract_deps_snapshot(app, prefix, write(entries), kVersion))
      << "skipped entries leave the decision to the checks";

  EXPECT_EQ(fakes::slurp(prefix / "node_modules/dot.txt"), "kept");
  // The link "lnk" to "dep" is allowed, but nothing may be written through it. Had the entry
  // followed the link, the file would be here.
  EXPECT_FALSE(fs::exists(prefix / "node_modules/dep/through.txt"));
  // symlink_status looks at the link itself. A plain exists would follow it, and a link to a
  // missing target would then look as if it had not been created.
  EXPECT_FALSE(fs::exists(fs::symlink_status(prefix / "node_modules/evil")));
  EXPECT_FALSE(fs::exists(prefix / "node_modules/passwd"));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"snapshot.tar.zst", "tools"}));
  EXPECT_EQ(names_in(prefix), std::vector<std::string>{"node_modules"});

  EXPECT_EQ(lines_starting(app, "⚠️ 跳过不安全的快照条目: "),
            std::vector<std::string>{
                "⚠️ 跳过不安全的快照条目: node_modules/a/../../escape.txt"});
  EXPECT_EQ(lines_starting(app, "⚠️ 跳过越界快照条目: "),
            (std::vector<std::string>{"⚠️ 跳过越界快照条目: node_modules/evil",
                                      "⚠️ 跳过越界快照条目: node_modules/passwd"}));
  // An entry that fails while being written gets a message of its own, different from the two
  // kinds refused by name or target. Only its start is compared, since the reason follows after
  // the colon.
  const auto failed =
      lines_starting(app, "⚠️ 解压快照条目失败 node_modules/lnk/through.txt: ");
  EXPECT_EQ(failed.size(), 1u);
}

TEST_F(Extraction, ChecksOfTheUnpackedTree) {
  const std::string tidewick = (prefix / "node_modules/tidewick").string();
  struct Case {
    const char* what;
    std::vector<ArchiveEntry> entries;
    std::string error;  // the text, or its start when it ends in "..."
  };
  // Starts from the full tree and replaces only the package.json, so nothing but the manifest can
  // cause the failure.
  auto with_manifest = [](std::string manifest) {
    auto e = platform_tree();
    e[3] = ArchiveEntry::file("node_modules/tidewick/package.json", std::move(manifest));
    return e;
  };
  // The version in the package is compared as it stands, blanks included, and one that is not a
  // string counts as empty. The manifest's pinned version is treated differently: blanks around it
  // are ignored when an install is chosen.
  const Case cases[] = {
      {"plug-in folder missing", platform_tree(kVersion, false),
       "平价校验失败：缺少 bundled 插件目录 " + tidewick + "/dist/extensions"},
      {"version with blanks", with_manifest(R"({"version":" 2026.1.6 "})"),
       "平价校验失败：快照 tidewick 版本= 2026.1.6  与目标 pin 版本=2026.1.6 不一致"},
      {"version not a string", with_manifest(R"({"version":2026})"),
       "平价校验失败：快照 tidewick 版本= 与目标 pin 版本=2026.1.6 不一致"},
      {"package.json not JSON", with_manifest("{"),
       "平价校验失败：解析 package.json 失败: EOF while parsing an object at line 1 column 1"},
  };
  for (const auto& c : cases) {
    TimedApp case_app;
    auto r = extract_deps_snapshot(case_app, prefix, write(c.entries), kVersion);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
    // Unpacking stops at "verifying" and sends no "failed" event of its own. That event comes from
    // install_deps_snapshot, which wraps this call.
    EXPECT_EQ(stages(case_app).back(), "verifying") << c.what;
  }
}

TEST_F(Extraction, DamagedStreamFailsAndLeavesNoTree) {
  fakes::write_text(prefix / "node_modules/stale.js", "old");
  std::string tar = fixtures::tar_bytes(platform_tree());
  const fs::path whole = dir / "whole.tar.zst";
  fixtures::write_compressed(whole, ArchiveFormat::TarZst, tar);
  std::string bytes = fakes::slurp(whole);
  const fs::path cut = dir / "cut.tar.zst";
  // Dropping the last 8 bytes leaves a stream that begins well and breaks off, so the error comes
  // while entries are being read and not when the archive is opened.
  fakes::write_text(cut, bytes.substr(0, bytes.size() - 8));

  auto r = extract_deps_snapshot(app, prefix, cut, kVersion);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("读取快照 tar 条目失败: ", 0), 0u) << r.error();
  // The half-unpacked tree is removed, and the old one is gone too because it was cleared before
  // unpacking. After such a failure the prefix holds no installation at all.
  EXPECT_EQ(names_in(prefix), std::vector<std::string>{});

  auto missing = extract_deps_snapshot(app, prefix, dir / "none.tar.zst", kVersion);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "打开快照包失败: No such file or directory (os error 2)");
}

// A CDN on 127.0.0.1 that serves one snapshot archive.
class SnapshotInstall : public ::testing::Test {
 protected:
  // Has to run before source(), component() or manifest_json(), which take the size and digest
  // from the archive written here. The digest is computed from the real file, so the manifest
  // matches what the server sends.
  void serve(const std::vector<ArchiveEntry>& entries) {
    fixtures::write_archive(served, ArchiveFormat::TarZst, entries);
    digest = *deploy::sha256_file(served.string(), "")->local_hash;
    // The response is built when a request arrives, so a transfer rate set after this call still
    // applies.
    server.route("GET", "/cdn/deps/linux.tar.zst",
                 [this](const fakes::HttpRequest&) { return response(); });
  }
  fakes::HttpResponse response() {
    auto r = fakes::HttpResponse::from_file(served);
    r.bytes_per_second = bytes_per_second;
    return r;
  }
  deploy::ComponentManifest component(std::string version = kVersion) const {
    return {std::move(version), {{kKey, {"deps/linux.tar.zst", fs::file_size(served), digest}}}};
  }
  // The base address ends in a slash here and has none in manifest_json. Both must lead to the
  // same route, which depends on the trimming tested above.
  SnapshotSource source(std::optional<std::string> archive = std::nullopt) const {
    return {server.url("/cdn/"), component(), std::move(archive), kKey};
  }
  std::string manifest_json(const std::string& version = kVersion) const {
    return json::Value{{"cdn_base_url", server.url("/cdn")},
                       {"tidewick_with_deps",
                        {{"version", version},
                         {"packages",
                          {{kKey,
                            {{"url", "deps/linux.tar.zst"},
                             {"size", fs::file_size(served)},
                             {"sha256", digest}}}}}}}}
        .dump();
  }
  // The cancel flag belongs to the process and not to the fixture, so a cancel left over from one
  // test would otherwise reach the next.
  void TearDown() override { deploy::reset_file_download_cancel(); }

  network_testing::NoProxy no_proxy;
  fakes::TempDir dir;
  fs::path served = dir / "served.tar.zst";
  std::string digest;
  std::uint64_t bytes_per_second = 0;
  fakes::HttpServer server;
  fs::path prefix = dir / "install" / "tools" / "tidewick";
  TimedApp app;
};

TEST_F(SnapshotInstall, FromTheCdn) {
  serve(platform_tree());
  fakes::write_text(prefix / "node_modules/stale.js", "old");
  deploy::cancel_file_download();  // a cancel meant for an earlier download is cleared
  ASSERT_TRUE(install_deps_snapshot(app, prefix, kVersion, source()));
  EXPECT_FALSE(deploy::file_download_cancel_requested());
  EXPECT_EQ(stages(app).front(), "downloading");
  // The first event already carries the full size, before anything has arrived, so the figure
  // comes from the manifest.
  EXPECT_EQ(app.events(kSnapshotProgressEvent).front().payload["totalBytes"],
            fs::file_size(served));
  EXPECT_EQ(stages(app).back(), "done");
  EXPECT_EQ(names_in(prefix), std::vector<std::string>{"node_modules"});  // download removed
  EXPECT_TRUE(fs::exists(prefix / "node_modules/tidewick/tidewick.mjs"));
  EXPECT_FALSE(fs::exists(prefix / "node_modules/stale.js"));
}

// A local archive is used only if it exists and its digest matches the manifest. Otherwise the CDN
// is asked once and the install still succeeds, so a bad local file costs a download and not the
// update.
TEST_F(SnapshotInstall, LocalArchiveIsTriedFirst) {
  serve(platform_tree());
  struct Case {
    const char* what;
    std::vector<ArchiveEntry> local;  // empty: no file at the path
    bool corrupt_digest;
    std::size_t cdn_requests;
    bool installed;
  };
  const Case cases[] = {
      {"verified local archive", platform_tree(), false, 0, true},
      {"local path missing", {}, false, 1, true},
      {"local digest differs", platform_tree(), true, 1, true},
  };
  for (const auto& c : cases) {
    TimedApp case_app;
    fakes::TempDir local_dir;
    const fs::path local = local_dir / "pre.tar.zst";
    // Copies the served file and not the entries of the case, which only say whether a file should
    // exist. An exact copy is needed for its digest to match the manifest.
    if (!c.local.empty()) fs::copy_file(served, local);
    // One added byte is enough to change the digest, so the file is passed over in favour of the
    // CDN.
    if (c.corrupt_digest) fakes::write_text(local, fakes::slurp(served) + "x");
    // The server counts over the whole test, so each case looks at the difference.
    const std::size_t before = server.request_count();
    EXPECT_EQ(install_deps_snapshot(case_app, prefix, kVersion, source(local.string())),
              c.installed)
        << c.what;
    EXPECT_EQ(server.request_count() - before, c.cdn_requests) << c.what;
    EXPECT_EQ(fs::exists(local), !c.local.empty()) << c.what << ": the caller's archive stays";
  }
}

TEST_F(SnapshotInstall, LocalArchiveFailingItsChecksIsNotRetriedFromTheCdn) {
  serve(platform_tree());
  const fs::path local = dir / "pre.tar.zst";
  fixtures::write_archive(local, ArchiveFormat::TarZst, platform_tree(kVersion, false));
  SnapshotSource src = source(local.string());
  // The manifest is given the digest of the incomplete local archive. It therefore passes the
  // digest check and fails only once it has been unpacked and examined.
  src.component->packages[kKey].sha256 = *deploy::sha256_file(local.string(), "")->local_hash;
  EXPECT_FALSE(install_deps_snapshot(app, prefix, kVersion, src));
  // Once a local archive has matched its digest, a failure is final. The CDN would have to deliver
  // the same bytes, so it is not asked.
  EXPECT_EQ(server.request_count(), 0u);
  const auto events = app.events(kSnapshotProgressEvent);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2].payload["stage"], "verifying");
  EXPECT_EQ(events.back().payload["stage"], "failed");
  // After a failed unpacking the event gives 0 as the total, whereas a failed download reports the
  // size of the package.
  EXPECT_EQ(events.back().payload["totalBytes"], 0);
  EXPECT_EQ(events.back().payload["message"],
            "快照安装失败，回落 npm 升级: 平价校验失败：缺少 bundled 插件目录 " +
                (prefix / "node_modules/tidewick/dist/extensions").string());
}

TEST_F(SnapshotInstall, CancelDuringTheDownload) {
  // Large and slow enough that progress events come before the end.
  auto entries = platform_tree();
  // One MiB that does not compress takes about four seconds at 256 KiB per second, so progress is
  // reported well before the end. Zero bytes alone would shrink to almost nothing and arrive at
  // once.
  std::string filler(1 << 20, '\0');
  // The fixed start value gives the same bytes on every run, so the archive does not vary between
  // runs.
  std::uint64_t x = 88172645463325252ull;  // xorshift: bytes zstd cannot shrink
  for (auto& byte : filler) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    byte = static_cast<char>(x);
  }
  entries.push_back(ArchiveEntry::file("node_modules/dep/blob.bin", filler));
  serve(entries);
  bytes_per_second = 256 << 10;
  fakes::write_text(prefix / "node_modules/kept.js", "old tree");
  // Cancels from inside the progress report, which guarantees that the download is under way. An
  // earlier cancel would be cleared when the install starts.
  app.on_event = [](const TimedApp::Event& e) {
    if (e.name == deploy::kProgressEvent) deploy::cancel_file_download();
  };
  EXPECT_FALSE(install_deps_snapshot(app, prefix, kVersion, source()));
  const auto last = app.events(kSnapshotProgressEvent).back().payload;
  EXPECT_EQ(last["stage"], "failed");
  EXPECT_EQ(last["message"], "快照下载失败，回落 npm 升级: cancelled");
  EXPECT_EQ(last["totalBytes"], fs::file_size(served));
  EXPECT_EQ(names_in(prefix), std::vector<std::string>{"node_modules"});
  // The old tree is untouched because it is cleared only after the download has succeeded. A
  // cancel or a network error thus leaves the previous installation working, unlike a failure
  // during unpacking.
  EXPECT_EQ(fakes::slurp(prefix / "node_modules/kept.js"), "old tree");
}

// These are the cases where a snapshot does not apply: no component, another version than the
// target, or no package for the platform. The install returns false before it does anything, so
// the caller can go on with npm.
TEST_F(SnapshotInstall, FallsBackWithoutTouchingAnything) {
  serve(platform_tree());
  fakes::write_text(prefix / "node_modules/kept.js", "old tree");
  struct Case {
    const char* what;
    SnapshotSource src;
    std::string target;
  };
  SnapshotSource no_component = source();
  no_component.component.reset();
  SnapshotSource no_package = source();
  no_package.platform_key = "win-x64";
  SnapshotSource blanks = source();
  blanks.component->version = "  " + std::string(kVersion) + "\t";
  const Case cases[] = {
      {"no component", no_component, kVersion},
      {"another version", source(), "2026.1.7"},
      {"no package for this platform", no_package, kVersion},
  };
  for (const auto& c : cases) {
    TimedApp case_app;
    EXPECT_FALSE(install_deps_snapshot(case_app, prefix, c.target, c.src)) << c.what;
    // No event at all is sent, not even "failed", so the page does not show a snapshot install
    // that was never begun.
    EXPECT_TRUE(case_app.events(kSnapshotProgressEvent).empty()) << c.what;
  }
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_EQ(names_in(prefix / "node_modules"), std::vector<std::string>{"kept.js"});
  // Blanks around the manifest's version still match.
  EXPECT_TRUE(install_deps_snapshot(app, prefix, kVersion, blanks));
}

TEST_F(SnapshotInstall, MemberCommand) {
  serve(platform_tree());
  cmd::CommandTable table;
  register_commands(table);
  EXPECT_EQ(table.mode_of("install_member_deps_snapshot"), cmd::Mode::Async);
  EXPECT_EQ(table.mode_of("check_cli_update"), cmd::Mode::Async);
  fakes::RecordingApp recorder;
  // The command gets the install folder and itself adds "tools/tidewick" below it, which is where
  // prefix points.
  auto call = [&](std::string manifest) {
    auto [inv, responder] = fakes::make_call(
        "install_member_deps_snapshot", json::Value{{"manifestJson", std::move(manifest)},
                                                    {"installDir", (dir / "install").string()}});
    EXPECT_TRUE(table.dispatch(std::move(inv), cmd::Context{&recorder, nullptr, nullptr}));
    return responder->wait();
  };
  struct Case {
    const char* what;
    std::string manifest;
    bool ok;
    std::string answer;
  };
  const std::string package = (prefix / "node_modules/tidewick").string();
  // Blanks around the version are ignored, but a version made only of blanks counts as missing and
  // gives the same error as a manifest without the component. These errors are plain JSON strings,
  // while an install that was tried answers with an object.
  const Case cases[] = {
      {"installed", manifest_json(" 2026.1.6 "), true,
       json::Value{{"success", true}, {"path", package}, {"error", nullptr}}.dump()},
      {"blank version", manifest_json("  "), false,
       json::Value("manifest 缺少 tidewick / tidewick_with_deps 版本，无法执行快照安装").dump()},
      {"no component", R"({"cdn_base_url":"x"})", false,
       json::Value("manifest 缺少 tidewick / tidewick_with_deps 版本，无法执行快照安装").dump()},
      {"not a manifest", "[]", false,
       json::Value("manifest 解析失败: invalid length 0, expected struct Manifest with 4 elements "
                   "at line 1 column 2")
           .dump()},
  };
  for (const auto& c : cases) {
    auto got = call(c.manifest);
    EXPECT_EQ(got.ok, c.ok) << c.what;
    // Both sides are parsed, so the order of members does not matter here. The last check of this
    // test compares the text itself to pin that order.
    EXPECT_EQ(json::Value::parse(got.json), json::Value::parse(c.answer)) << c.what;
  }
  // The reply keeps its members in order, also when the install fails.
  server.route("GET", "/cdn/deps/linux.tar.zst",
               [](const fakes::HttpRequest&) { return fakes::HttpResponse::text(404, "gone"); });
  // A failed download is answered with the same three members as a success: "success" is false,
  // "path" is empty, and "error" holds a general text that points to the log instead of the cause.
  EXPECT_EQ(
      call(manifest_json()).json,
      R"({"success":false,"path":"","error":"依赖快照安装失败（详见日志），请回落 npm 安装或重试"})");
}

}  // namespace
}  // namespace tw::commands::upgrade
