// Generates the C++ source of the embedded asset table: every file of the
// built front end compressed with Brotli and placed by a perfect hash, plus
// the application configuration, the capability files and the window icon.
//
//   tw-assetgen --out FILE.cpp --symbol NAME --dist DIR --config FILE
//               --permissions FILE [--capability FILE]... --icon FILE [--quality N]
#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/shell/perfect_hash.h"

namespace fs = std::filesystem;
namespace phash = tw::shell::phash;

namespace {

struct Options {
  fs::path out, dist, config, permissions, icon;
  std::vector<fs::path> capabilities;
  std::string symbol = "embedded_data";
  int quality = 11;
};

struct Entry {
  std::string path;
  std::string compressed;
  std::size_t decoded_size = 0;
};

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "tw-assetgen: " << message << "\n";
  std::exit(1);
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) fail("cannot read " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string compress(const std::string& in, int quality) {
  std::size_t size = BrotliEncoderMaxCompressedSize(in.size());
  if (size == 0) size = in.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                             reinterpret_cast<const std::uint8_t*>(in.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    fail("Brotli compression failed");
  out.resize(size);
  return out;
}

// Places n keys in n slots; returns the displacement of every bucket.
std::vector<std::uint32_t> build_hash(const std::vector<std::string>& keys,
                                      std::vector<std::size_t>& slot_of_key) {
  std::size_t n = keys.size();
  std::size_t buckets = phash::bucket_count_for(n);
  std::vector<std::vector<std::size_t>> members(buckets);
  for (std::size_t i = 0; i < n; ++i)
    members[phash::bucket_of(keys[i], buckets)].push_back(i);
  std::vector<std::size_t> order(buckets);
  for (std::size_t b = 0; b < buckets; ++b)
    order[b] = b;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return members[a].size() > members[b].size();
  });

  std::vector<std::uint32_t> displacement(buckets, 0);
  std::vector<bool> taken(n, false);
  slot_of_key.assign(n, 0);
  for (std::size_t b : order) {
    if (members[b].empty()) continue;
    bool placed = false;
    for (std::uint32_t d = 1; d < 50'000'000 && !placed; ++d) {
      std::vector<std::size_t> slots;
      bool ok = true;
      for (std::size_t key : members[b]) {
        std::size_t s = phash::slot_of(keys[key], d, n);
        if (taken[s] || std::find(slots.begin(), slots.end(), s) != slots.end()) {
          ok = false;
          break;
        }
        slots.push_back(s);
      }
      if (!ok) continue;
      for (std::size_t k = 0; k < slots.size(); ++k) {
        taken[slots[k]] = true;
        slot_of_key[members[b][k]] = slots[k];
      }
      displacement[b] = d;
      placed = true;
    }
    if (!placed) fail("no perfect hash found");
  }
  return displacement;
}

void write_bytes(std::ostream& out, const std::string& name, const std::string& bytes) {
  out << "const unsigned char " << name << "[] = {";
  if (bytes.empty()) out << "0";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) out << "\n";
    char buf[8];
    std::snprintf(buf, sizeof buf, "%u,",
                  static_cast<unsigned>(static_cast<unsigned char>(bytes[i])));
    out << buf;
  }
  out << "\n};\n";
}

std::string cxx_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string view_of(const std::string& array, std::size_t size) {
  return "std::string_view(reinterpret_cast<const char*>(" + array + "), " + std::to_string(size) +
         ")";
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) fail("missing value after " + a);
      return argv[++i];
    };
    if (a == "--out")
      o.out = next();
    else if (a == "--dist")
      o.dist = next();
    else if (a == "--config")
      o.config = next();
    else if (a == "--permissions")
      o.permissions = next();
    else if (a == "--capability")
      o.capabilities.push_back(next());
    else if (a == "--icon")
      o.icon = next();
    else if (a == "--symbol")
      o.symbol = next();
    else if (a == "--quality")
      o.quality = std::stoi(next());
    else
      fail("unknown option " + a);
  }
  if (o.out.empty() || o.dist.empty() || o.config.empty() || o.permissions.empty() ||
      o.icon.empty())
    fail("--out, --dist, --config, --permissions and --icon are required");
  if (o.quality < 9 || o.quality > 11) fail("--quality must be 9, 10 or 11");
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parse(argc, argv);

  std::vector<Entry> entries;
  std::vector<fs::path> files;
  for (const auto& item : fs::recursive_directory_iterator(o.dist))
    if (item.is_regular_file()) files.push_back(item.path());
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::string content = read_file(file);
    Entry e;
    e.path = "/" + fs::relative(file, o.dist).generic_string();
    e.decoded_size = content.size();
    e.compressed = compress(content, o.quality);
    entries.push_back(std::move(e));
  }
  if (entries.empty()) fail("no files in " + o.dist.string());

  std::vector<std::string> keys;
  for (const auto& e : entries)
    keys.push_back(e.path);
  std::vector<std::size_t> slot_of_key;
  auto displacement = build_hash(keys, slot_of_key);
  std::vector<std::size_t> key_in_slot(entries.size());
  for (std::size_t k = 0; k < entries.size(); ++k)
    key_in_slot[slot_of_key[k]] = k;

  std::ostringstream out;
  out << "// Generated by tw-assetgen from the built front end. Do not edit.\n"
      << "#include <cstdint>\n#include <string_view>\n\n"
      << "#include \"platform/shell/app_context.h\"\n\nnamespace {\n\n";
  for (std::size_t k = 0; k < entries.size(); ++k)
    write_bytes(out, "kAsset" + std::to_string(k), entries[k].compressed);
  out << "\nconst tw::shell::Asset kSlots[] = {\n";
  for (std::size_t s = 0; s < entries.size(); ++s) {
    const auto& e = entries[key_in_slot[s]];
    out << "    {" << cxx_string(e.path) << ", kAsset" << key_in_slot[s] << ", "
        << e.compressed.size() << ", " << e.decoded_size << "},\n";
  }
  out << "};\n\nconst std::uint32_t kDisplacements[] = {";
  for (auto d : displacement)
    out << d << ",";
  out << "};\n\nconst tw::shell::AssetTable kTable{kSlots, " << entries.size()
      << ", kDisplacements, " << displacement.size() << "};\n\n";

  std::string config = read_file(o.config);
  std::string permissions = read_file(o.permissions);
  std::string icon = read_file(o.icon);
  write_bytes(out, "kConfig", config);
  write_bytes(out, "kPermissions", permissions);
  write_bytes(out, "kIcon", icon);
  std::vector<std::size_t> cap_sizes;
  for (std::size_t i = 0; i < o.capabilities.size(); ++i) {
    std::string cap = read_file(o.capabilities[i]);
    cap_sizes.push_back(cap.size());
    write_bytes(out, "kCapability" + std::to_string(i), cap);
  }
  out << "\n}  // namespace\n\nnamespace tw::shell {\n\nconst EmbeddedData& " << o.symbol
      << "() {\n  static const EmbeddedData data{\n      " << view_of("kConfig", config.size())
      << ",\n      " << view_of("kPermissions", permissions.size()) << ",\n      {";
  for (std::size_t i = 0; i < cap_sizes.size(); ++i)
    out << (i ? ", " : "") << view_of("kCapability" + std::to_string(i), cap_sizes[i]);
  out << "},\n      " << view_of("kIcon", icon.size()) << ",\n      &kTable};\n"
      << "  return data;\n}\n\n}  // namespace tw::shell\n";

  // Write beside and rename, so an interrupted run never leaves half a table.
  fs::path tmp = o.out;
  tmp += ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary);
    f << out.str();
    if (!f) fail("cannot write " + tmp.string());
  }
  fs::rename(tmp, o.out);
  return 0;
}
