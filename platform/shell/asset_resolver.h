#pragma once
// Turns the path of a request to the app's own origin into a file of the
// embedded table: decoding, fallbacks to the entry page, decompression and the
// content type.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/shell/asset_table.h"

namespace tw::shell {

// The decoded bytes are shared, never copied: a cache and the responses it
// served hold the same buffer.
using AssetBytes = std::shared_ptr<const std::string>;

struct ResolvedAsset {
  std::string path;  // the table path that answered
  std::string content_type;
  AssetBytes body;
};

// Percent-decodes `s`; byte sequences that are not valid UTF-8 afterwards
// become U+FFFD. A "%" without two hex digits stays as it is.
std::string percent_decode(std::string_view s);

// The decoded file, or nullopt when the path is not in the table or its
// stream is damaged (fails to decode or decodes to another size).
std::optional<std::string> load_asset(const AssetTable& table, std::string_view path);

// The content type by the file name's extension alone.
std::string_view content_type_by_extension(std::string_view name);
// The type the bytes show (PNG, WebP, ...), or empty when not recognised.
std::string_view sniff_content_type(std::string_view bytes);
// ".html" names are HTML; ".svg" names, unrecognised and plain-text content
// follow the extension; otherwise the content decides.
std::string content_type_for(std::string_view name, std::string_view bytes);

// Resolves the raw (still percent-encoded) path of a request. Fails only when
// no candidate, not even the entry page, can be loaded.
Result<ResolvedAsset> resolve_asset(const AssetTable& table, std::string_view request_path);

// The same, with the decoded file of a table path from `load` (nullptr when
// missing or damaged): the one rule for candidates and fallbacks.
using AssetLoader = std::function<AssetBytes(const std::string& table_path)>;
Result<ResolvedAsset> resolve_asset_with(std::string_view request_path, const AssetLoader& load);

}  // namespace tw::shell
