/*
 * Checks how a request path becomes a file of the embedded, Brotli-compressed asset table. Lookup
 * in the table is by exact key; the resolver on top of it decodes percent escapes, tries fallbacks
 * and picks a content type. Most tests use the table generated from the fixture folder and compare
 * it with the files on disk, while the test for damaged data builds one-file tables of its own so
 * that it can spoil the stream or the declared size.
 */
#include "platform/shell/asset_resolver.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/shell/perfect_hash.h"
#include "tests/shell/fixture.h"

namespace tw::shell {
namespace {

const AssetTable& fixture_table() {
  return *fixture_data().assets;
}

// Reads in binary so that images compare byte for byte. A file that can't be opened gives an empty
// string, not an error.
std::string fixture_file(const std::string& rel) {
  std::ifstream in(std::filesystem::path(TW_SOURCE_DIR) / "tests/fixtures/shell/dist" / rel,
                   std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(AssetTable, FindsEveryFileByExactPathOnly) {
  // This list has to name every file of the fixture folder, because its length is compared with
  // the table's count; a file added there must be added here too.
  const char* files[] = {"index.html",
                         "about.html",
                         "docs/index.html",
                         "assets/app.js",
                         "assets/style.css",
                         "assets/mascot.svg",
                         "logo.png",
                         "notes.txt",
                         "assets/ai-logos/lmstudio.webp",
                         "assets/picture.js.png",
                         "data.json",
                         "BMW.md"};
  EXPECT_EQ(fixture_table().count, std::size(files));
  for (const char* f : files) {
    auto body = load_asset(fixture_table(), std::string("/") + f);
    ASSERT_TRUE(body) << f;
    EXPECT_EQ(*body, fixture_file(f)) << f;
  }
  // Keys start with a slash, are case-sensitive and name files only. Serving "/" or a folder is
  // the resolver's work, not the table's.
  for (const char* missing : {"/INDEX.html", "index.html", "/index.htm", "/", "", "/assets/"})
    EXPECT_EQ(fixture_table().find(missing), nullptr) << missing;
}

// A path that names no file is tried with ".html" and with "/index.html" appended, and ends at the
// entry page. "/about" thus finds "/about.html" and "/docs" finds "/docs/index.html", while an
// unknown script path still gets the entry page as text/html, not an error.
TEST(AssetResolver, ResolvesPathsWithFallbacksAndContentTypes) {
  struct Case {
    const char* request;
    const char* path;
    const char* type;
  };
  const Case cases[] = {
      {"", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/dashboard", "/index.html", "text/html"},
      {"/popup", "/index.html", "text/html"},
      {"/about", "/about.html", "text/html"},
      {"/docs", "/docs/index.html", "text/html"},
      // The resolver appends to the path as given, so a trailing slash finds no file.
      {"/docs/", "/index.html", "text/html"},
      {"/assets/app.js", "/assets/app.js", "text/javascript"},
      {"/assets/app%2Ejs", "/assets/app.js", "text/javascript"},
      {"/%61ssets/style.css", "/assets/style.css", "text/css"},
      {"/assets/mascot.svg", "/assets/mascot.svg", "image/svg+xml"},
      {"/logo.png", "/logo.png", "image/png"},
      {"/assets/ai-logos/lmstudio.webp", "/assets/ai-logos/lmstudio.webp", "image/webp"},
      {"/assets/ai-logos/lmstudio%2ewebp", "/assets/ai-logos/lmstudio.webp", "image/webp"},
      // The content decides over a misleading extension; text follows the extension.
      {"/assets/picture.js.png", "/assets/picture.js.png", "image/png"},
      {"/notes.txt", "/notes.txt", "text/plain"},
      {"/data.json", "/data.json", "application/json"},
      {"/BMW.md", "/BMW.md", "text/html"},
      {"/no/such/file.js", "/index.html", "text/html"},
      {"/%ZZbad", "/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    auto r = resolve_asset(fixture_table(), c.request);
    ASSERT_TRUE(r) << c.request;
    // `path` names the file that was served, which after a fallback or decoding differs from the
    // request.
    EXPECT_EQ(r->path, c.path) << c.request;
    EXPECT_EQ(r->content_type, c.type) << c.request;
  }
}

// Judges by the name alone, without content. A dot in a folder name doesn't start an extension, so
// "dir.v2/noext" counts as having none. An extension outside the known ones, such as woff2, gives
// text/html, but a missing one gives application/octet-stream.
TEST(AssetResolver, ContentTypeByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.css", "text/css"},
      {"a.less", "text/css"},
      {"a.csv", "text/csv"},
      {"a.ico", "image/vnd.microsoft.icon"},
      {"a.mjs", "text/javascript"},
      {"a.jsonld", "application/ld+json"},
      {"a.mp4", "video/mp4"},
      {"a.bin", "application/octet-stream"},
      {"noext", "application/octet-stream"},
      {"dir.v2/noext", "application/octet-stream"},
      {"a.rtf", "application/rtf"},
      {"a.woff2", "text/html"},
  };
  for (const auto& [name, type] : cases)
    EXPECT_EQ(content_type_by_extension(name), type) << name;
}

// An escape without two hex digits stays as written, as in "/100%" and "/%4". UTF-8 is judged on
// the decoded bytes together: %e4%b8%ad are three bytes of one character, while a lone %ff becomes
// U+FFFD.
TEST(AssetResolver, PercentDecodingKeepsBadEscapesAndReplacesBadUtf8) {
  EXPECT_EQ(percent_decode("/a%20b"), "/a b");
  EXPECT_EQ(percent_decode("/100%"), "/100%");
  EXPECT_EQ(percent_decode("/%4"), "/%4");
  EXPECT_EQ(percent_decode("/%e4%b8%ad"), "/中");
  EXPECT_EQ(percent_decode("/%ff.js"), "/\xEF\xBF\xBD.js");
}

// A one-file table: every key hashes to its only slot.
struct OneFile {
  // Owns the compressed bytes that `asset` points to. The table in turn points at this object's
  // members, so the object has to outlive any table made from it.
  std::string stream;
  Asset asset;
  std::uint32_t displacement = 0;
  AssetTable fixture_table() const { return AssetTable{&asset, 1, &displacement, 1}; }
};

// `declared` is the decoded size the table claims. It is separate from the content so that a test
// can state a wrong one.
OneFile one_file(std::string path, const std::string& content, std::size_t declared) {
  OneFile f;
  // `size` goes into the encoder as the room available and comes back as the length written, which
  // is why the stream is resized a second time.
  std::size_t size = BrotliEncoderMaxCompressedSize(content.size()) + 16;
  f.stream.resize(size);
  BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                        reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                        reinterpret_cast<std::uint8_t*>(f.stream.data()));
  f.stream.resize(size);
  // One string serves all calls, and each call replaces it, so tables in use at the same time must
  // share the same path, as they do below.
  static std::string keep;  // the path must outlive the table
  keep = std::move(path);
  f.asset = Asset{keep, reinterpret_cast<const unsigned char*>(f.stream.data()), f.stream.size(),
                  declared};
  return f;
}

// Data that doesn't decode to exactly the declared size is treated like a file that isn't there.
// The intact table is loaded first, to show that the failures come from the damage and not from
// the way the table is built.
TEST(AssetResolver, DamagedStreamsCountAsMissing) {
  auto good = one_file("/index.html", "<p>hello</p>", 12);
  EXPECT_EQ(load_asset(good.fixture_table(), "/index.html"), "<p>hello</p>");

  // The content is 12 bytes long, so 11 and 13 miss it by one on either side.
  for (std::size_t declared : {11u, 13u}) {  // decodes to another size than stored
    auto wrong = one_file("/index.html", "<p>hello</p>", declared);
    EXPECT_EQ(load_asset(wrong.fixture_table(), "/index.html"), std::nullopt) << declared;
  }
  auto cut = one_file("/index.html", std::string(5000, 'x') + "tail", 5004);
  cut.stream.resize(cut.stream.size() / 2);
  // The asset keeps its own copy of the length, so it has to follow the shortened stream;
  // otherwise the decoder would be given the old size.
  cut.asset.size = cut.stream.size();
  EXPECT_EQ(load_asset(cut.fixture_table(), "/index.html"), std::nullopt);

  auto garbage = one_file("/index.html", "<p>hello</p>", 12);
  // Inverts every bit of the stream. The damaged file is the entry page itself, so the last
  // fallback fails as well, and the error names the path that was requested, "/", not
  // "/index.html".
  for (char& c : garbage.stream)
    c = static_cast<char>(~c);
  auto r = resolve_asset(garbage.fixture_table(), "/");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "asset not found: /");
}

}  // namespace
}  // namespace tw::shell
