/*
 * Maps a request path to a stored asset, its decoded bytes and a content type. The path is
 * percent-decoded and tried as several table paths through a loader passed in by the caller, so
 * the same search serves with or without a cache. The first body found is typed by its name and
 * its leading bytes.
 */
#include "platform/shell/asset_resolver.h"

#include <brotli/decode.h>

#include <array>

#include "base/text.h"

namespace tw::shell {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only the last path segment counts: "/a.b/file" has no extension, "/x/app.min.js" has "js".
std::string_view extension_of(std::string_view name) {
  auto slash = name.rfind('/');
  auto base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  auto dot = base.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : base.substr(dot + 1);
}

// Text is what the extension rule should describe, even when a magic number
// happens to match; a NUL byte in the first bytes says it is binary.
bool looks_like_text(std::string_view bytes) {
  auto head = bytes.substr(0, 512);
  return head.find('\0') == std::string_view::npos;
}

}  // namespace

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both digits must be present. A broken escape is copied as it stands: "%41%2" becomes "A%2".
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]);
      int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  // Repair has to wait until all bytes are decoded, since one character may span several escapes,
  // as "%C3%A9" does.
  return text::lossy_utf8(out);
}

std::optional<std::string> load_asset(const AssetTable& table, std::string_view path) {
  const Asset* asset = table.find(path);
  if (asset == nullptr) return std::nullopt;
  std::string out(asset->decoded_size, '\0');
  // Goes in as the room in the buffer and comes back as the bytes written; a result shorter than
  // the recorded size is refused below.
  std::size_t decoded = out.size();
  auto result = BrotliDecoderDecompress(asset->size, asset->data, &decoded,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset->decoded_size)
    return std::nullopt;
  return out;
}

std::string_view content_type_by_extension(std::string_view name) {
  struct Row {
    std::string_view ext;
    std::string_view type;
  };
  static constexpr std::array<Row, 16> kTable{{
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"bin", "application/octet-stream"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  }};
  // The comparison is case-sensitive. No extension means plain bytes, but an unlisted one, "CSS"
  // included, falls through to text/html.
  auto ext = extension_of(name);
  if (ext.empty()) return "application/octet-stream";
  for (const auto& row : kTable)
    if (row.ext == ext) return row.type;
  return "text/html";
}

std::string_view sniff_content_type(std::string_view b) {
  struct Magic {
    std::size_t offset;
    std::string_view bytes;
    std::string_view type;
  };
  using namespace std::string_view_literals;
  // The sv suffix keeps the NUL bytes in the lengths. The wasm literal is split because "\x00a"
  // would read the 'a' as another hex digit.
  static constexpr std::array<Magic, 11> kMagic{{
      {0, "\x89PNG\r\n\x1a\n"sv, "image/png"},
      {0, "\xFF\xD8\xFF"sv, "image/jpeg"},
      {0, "GIF87a"sv, "image/gif"},
      {0, "GIF89a"sv, "image/gif"},
      {0, "BM"sv, "image/bmp"},
      {0, "\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"},
      {0, "wOFF"sv, "font/woff"},
      {0, "wOF2"sv, "font/woff2"},
      {0, "%PDF-"sv, "application/pdf"},
      {0,
       "\x00"
       "asm"sv,
       "application/wasm"},
      {0, "PK\x03\x04"sv, "application/zip"},
  }};
  // Bytes 4 to 7 hold a length that varies, so this cannot be a row of the table. The size test
  // must come first, as substr throws when it starts past the end.
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return "image/webp";
  for (const auto& m : kMagic)
    if (b.size() >= m.offset + m.bytes.size() && b.substr(m.offset, m.bytes.size()) == m.bytes)
      return m.type;
  return {};
}

std::string content_type_for(std::string_view name, std::string_view bytes) {
  // The name decides for HTML and SVG before any bytes are looked at.
  if (name.ends_with(".html")) return "text/html";
  if (name.ends_with(".svg")) return std::string(content_type_by_extension(name));
  auto sniffed = sniff_content_type(bytes);
  // "BM" is short enough to open ordinary text: a .txt file starting "BMI table" without a NUL
  // byte stays text/plain.
  if (sniffed.empty() || (sniffed == "image/bmp" && looks_like_text(bytes)))
    return std::string(content_type_by_extension(name));
  return std::string(sniffed);
}

Result<ResolvedAsset> resolve_asset_with(std::string_view request_path, const AssetLoader& load) {
  std::string path = percent_decode(request_path);
  if (path.empty())
    path = "index.html";
  else if (path.front() == '/')
    path.erase(0, 1);

  // "/docs" is tried as "/docs", "/docs.html", "/docs/index.html" and last "/index.html". An
  // unknown path therefore gets the start page, and the error below needs that page to be missing
  // too.
  const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                    "/index.html"};
  for (const auto& candidate : candidates) {
    auto body = load(candidate);
    if (!body) continue;
    ResolvedAsset out;
    // The type follows the candidate that matched, not the request: "/docs" served from
    // "/docs.html" is text/html. It is worked out before the body is moved away.
    out.content_type = content_type_for(candidate, *body);
    out.path = candidate;
    out.body = std::move(body);
    return out;
  }
  return err("asset not found: /" + path);
}

// Decodes afresh on each call; a null body tells the search to try the next candidate.
Result<ResolvedAsset> resolve_asset(const AssetTable& table, std::string_view request_path) {
  return resolve_asset_with(request_path, [&](const std::string& table_path) -> AssetBytes {
    auto body = load_asset(table, table_path);
    if (!body) return nullptr;
    return std::make_shared<const std::string>(std::move(*body));
  });
}

}  // namespace tw::shell
