/*
 * Decodes a manifest text into a Manifest, going from the document through its components to their
 * packages. Each record level lists its fields, each with a reader and the member it fills, and
 * leaves the matching to read_record. A problem at a lower level is passed up and ends the whole
 * decoding, so a caller gets either a complete result or an error.
 */
#include "commands/deploy/manifest.h"

#include <array>

#include "base/json_record.h"

namespace tw::commands::deploy {

namespace {

using json::Decoded;
using json::Field;
using json::into;
using json::Node;
using json::optional_of;
using json::ParseError;
using json::read_record;
using json::read_string;
using json::read_u64;
using json::wrong_type;

Decoded<PackageInfo> read_package(const Node& n) {
  PackageInfo p;
  // The readers write straight into p, so it is handed out only after read_record reports no
  // problem.
  std::array fields{
      Field{"url", false, into(p.url, read_string)},
      Field{"size", false, into(p.size, read_u64)},
      Field{"sha256", false, into(p.sha256, read_string)},
  };
  if (auto problem = read_record(n, "PackageInfo", fields))
    return Decoded<PackageInfo>::failure(*problem);
  return p;
}

Decoded<std::unordered_map<std::string, PackageInfo>> read_packages(const Node& n) {
  using Map = std::unordered_map<std::string, PackageInfo>;
  // The keys here are free names, not a fixed list, so the kind is checked and the members are
  // walked by hand.
  if (n.kind != Node::Kind::Object) return wrong_type<Map>(n, "a map");
  Map out;
  for (const auto& [key, value] : n.members) {
    auto p = read_package(value);
    // One unreadable package rejects the whole map instead of being skipped.
    if (!p) return Decoded<Map>::failure(p.error());
    out.insert_or_assign(key, std::move(p.value()));  // a repeated key: the later entry
  }
  return out;
}

Decoded<ComponentManifest> read_component(const Node& n) {
  ComponentManifest c;
  std::array fields{
      Field{"version", false, into(c.version, read_string)},
      Field{"packages", false, into(c.packages, read_packages)},
  };
  if (auto problem = read_record(n, "ComponentManifest", fields))
    return Decoded<ComponentManifest>::failure(*problem);
  return c;
}

// Fills the caller's m in place and returns only the problem; after a failure m may be partly
// filled.
std::optional<ParseError> read_manifest(const Node& n, Manifest& m) {
  std::array fields{
      Field{"updated_at", true, into(m.updated_at, optional_of<std::string>(read_string))},
      Field{"cdn_base_url", false, into(m.cdn_base_url, read_string)},
      Field{"node", true, into(m.node, optional_of<ComponentManifest>(read_component))},
      Field{"tidewick_with_deps", true,
            into(m.tidewick_with_deps, optional_of<ComponentManifest>(read_component))},
  };
  return read_record(n, "Manifest", fields);
}

}  // namespace

Result<Manifest> parse_manifest(std::string_view text) {
  Manifest m;
  // The result carries only success or the error; the values arrive in m through the lambda, so m
  // is returned only after the check.
  auto decoded = json::decode_document(text, [&](const Node& n) { return read_manifest(n, m); });
  if (!decoded) return err(decoded.error());
  return m;
}

}  // namespace tw::commands::deploy
