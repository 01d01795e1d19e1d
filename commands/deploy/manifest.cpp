#include "commands/deploy/manifest.h"

#include <fmt/format.h>

#include <array>
#include <functional>
#include <span>

#include "base/json_strict.h"

namespace tw::commands::deploy {

namespace {

using json::Node;
using json::Position;

// A problem of the document, reported where reading met it.
struct Problem {
  std::string description;
  Position at;
};

template <typename T>
using Decoded = Result<T, Problem>;

template <typename T>
Decoded<T> fail(std::string description, Position at) {
  return Decoded<T>::failure(Problem{std::move(description), at});
}

// A reader stops after a scalar it cannot use, but only peeks at the opening
// bracket of an array or object.
Position type_error_at(const Node& n) {
  return n.kind == Node::Kind::Array || n.kind == Node::Kind::Object ? n.begin : n.end;
}

template <typename T>
Decoded<T> wrong_type(const Node& n, std::string_view wanted) {
  return fail<T>(json::invalid_type(n, wanted), type_error_at(n));
}

Decoded<std::string> read_string(const Node& n) {
  if (n.kind != Node::Kind::String) return wrong_type<std::string>(n, "a string");
  return n.text;
}

Decoded<std::uint64_t> read_u64(const Node& n) {
  if (n.kind == Node::Kind::Uint) return n.uint_value;
  if (n.kind == Node::Kind::Int)
    return fail<std::uint64_t>(
        fmt::format("invalid value: integer `{}`, expected u64", n.int_value), n.end);
  return wrong_type<std::uint64_t>(n, "u64");
}

// One field of a record: its key, whether it may be absent, and how its value
// is taken (null already ruled in or out for optional fields).
struct Field {
  std::string_view key;
  bool optional;
  std::function<std::optional<Problem>(const Node&)> take;
};

// Decodes an object or the array form, member by member in document order.
std::optional<Problem> read_record(const Node& n, std::string_view name, std::span<Field> fields) {
  const std::string wanted = fmt::format("struct {}", name);
  if (n.kind == Node::Kind::Object) {
    std::vector<bool> seen(fields.size(), false);
    for (std::size_t m = 0; m < n.members.size(); ++m) {
      const auto& [key, value] = n.members[m];
      for (std::size_t f = 0; f < fields.size(); ++f) {
        if (fields[f].key != key) continue;
        if (seen[f]) return Problem{fmt::format("duplicate field `{}`", key), n.key_ends[m]};
        seen[f] = true;
        if (fields[f].optional && value.kind == Node::Kind::Null) break;
        if (auto p = fields[f].take(value)) return p;
        break;
      }
    }
    for (std::size_t f = 0; f < fields.size(); ++f)
      if (!seen[f] && !fields[f].optional)
        return Problem{fmt::format("missing field `{}`", fields[f].key), n.end};
    return std::nullopt;
  }
  if (n.kind == Node::Kind::Array) {
    const auto expected = fmt::format("{} with {} elements", wanted, fields.size());
    for (std::size_t f = 0; f < fields.size(); ++f) {
      if (f >= n.items.size())
        return Problem{fmt::format("invalid length {}, expected {}", f, expected), n.end};
      const Node& value = n.items[f];
      if (fields[f].optional && value.kind == Node::Kind::Null) continue;
      if (auto p = fields[f].take(value)) return p;
    }
    if (n.items.size() > fields.size())
      return Problem{"trailing characters", n.items[fields.size()].begin};
    return std::nullopt;
  }
  return Problem{json::invalid_type(n, wanted), type_error_at(n)};
}

// Stores a decoded value into `out`, or gives the problem.
template <typename T, typename Read>
std::function<std::optional<Problem>(const Node&)> into(T& out, Read read) {
  return [&out, read](const Node& n) -> std::optional<Problem> {
    auto r = read(n);
    if (!r) return r.error();
    out = std::move(r.value());
    return std::nullopt;
  };
}

Decoded<PackageInfo> read_package(const Node& n) {
  PackageInfo p;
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
  if (n.kind != Node::Kind::Object) return wrong_type<Map>(n, "a map");
  Map out;
  for (const auto& [key, value] : n.members) {
    auto p = read_package(value);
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

template <typename T, typename Read>
auto optional_of(Read read) {
  return [read](const Node& n) -> Decoded<std::optional<T>> {
    auto r = read(n);
    if (!r) return Decoded<std::optional<T>>::failure(r.error());
    return std::optional<T>(std::move(r.value()));
  };
}

std::optional<Problem> read_manifest(const Node& n, Manifest& m) {
  std::array fields{
      Field{"updated_at", true, into(m.updated_at, optional_of<std::string>(read_string))},
      Field{"cdn_base_url", false, into(m.cdn_base_url, read_string)},
      Field{"node", true, into(m.node, optional_of<ComponentManifest>(read_component))},
      Field{"tidewick_with_deps", true,
            into(m.tidewick_with_deps, optional_of<ComponentManifest>(read_component))},
  };
  return read_record(n, "Manifest", fields);
}

std::string describe(const Problem& p) {
  return json::ParseError{p.description, p.at}.to_string();
}

// The byte offset of a position (the byte where reading stopped).
std::size_t offset_of(std::string_view text, Position at) {
  std::size_t line_start = 0;
  for (std::size_t line = 1; line < at.line; ++line) {
    const auto lf = text.find('\n', line_start);
    if (lf == std::string_view::npos) return text.size();
    line_start = lf + 1;
  }
  return std::min(text.size(), line_start + (at.column > 0 ? at.column - 1 : 0));
}

}  // namespace

Result<Manifest> parse_manifest(std::string_view text) {
  auto doc = json::parse_strict(text);
  if (!doc) {
    // The document is read value first: a problem inside the manifest is met
    // before the characters that follow it.
    if (doc.error().description != "trailing characters") return err(doc.error().to_string());
    auto value_only = json::parse_strict(text.substr(0, offset_of(text, doc.error().at)));
    if (value_only) {
      Manifest m;
      if (auto problem = read_manifest(value_only.value(), m)) return err(describe(*problem));
    }
    return err(doc.error().to_string());
  }
  Manifest m;
  if (auto problem = read_manifest(doc.value(), m)) return err(describe(*problem));
  return m;
}

}  // namespace tw::commands::deploy
