#include "commands/deploy/package_state.h"

#include <fmt/format.h>

#include <set>
#include <system_error>
#include <vector>

#include "base/deploy_log.h"
#include "base/json.h"
#include "base/text.h"
#include "platform/host/files.h"

namespace tw::commands::deploy {

namespace fs = std::filesystem;

namespace {

std::string name_of(const fs::path& p) {
  return text::lossy_utf8(p.filename().string());
}

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// Entry names of a folder; empty when it cannot be listed.
std::vector<fs::path> list(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec))
    out.push_back(it->path());
  return out;
}

}  // namespace

PackageCount count_installed_packages(const fs::path& node_modules) {
  struct Candidate {
    std::string name;
    fs::path path;
  };
  std::vector<Candidate> candidates;
  for (const auto& entry : list(node_modules)) {
    const std::string name = name_of(entry);
    if (name.rfind('.', 0) == 0 || !is_dir(entry)) continue;
    if (name.rfind('@', 0) == 0) {
      for (const auto& scoped : list(entry)) {
        const std::string inner = name_of(scoped);
        if (inner.rfind('.', 0) == 0 || !is_dir(scoped)) continue;
        candidates.push_back({name + "/" + inner, scoped});
      }
    } else {
      candidates.push_back({name, entry});
    }
  }

  PackageCount out;
  out.count = static_cast<std::uint32_t>(candidates.size());
  std::optional<fs::file_time_type> newest_time;
  for (const auto& c : candidates) {
    std::error_code ec;
    auto t = fs::last_write_time(c.path, ec);
    if (ec) continue;
    if (!newest_time || t > *newest_time) {  // ties keep the one listed first
      newest_time = t;
      out.newest = c.name;
    }
  }
  return out;
}

void diagnose_npm_layout(EventSink& app, const fs::path& install_dir, const std::string& label) {
  const fs::path node_modules = install_dir / "node_modules";
  std::uint64_t top = 0;
  std::uint64_t scoped = 0;
  if (is_dir(node_modules)) {
    for (const auto& entry : list(node_modules)) {
      const std::string name = name_of(entry);
      if (name.rfind('.', 0) == 0) continue;
      if (name.rfind('@', 0) == 0) {
        for (const auto& inner : list(entry))
          if (name_of(inner).rfind('.', 0) != 0) ++scoped;
      } else {
        ++top;
      }
    }
  }
  emit_deploy_log(app, fmt::format("[诊断:{}] node_modules 包数量: {} 顶层 + {} scoped = {} 总计",
                                   label, top, scoped, top + scoped));

  // Sorted, so the lists in the log read the same on every run.
  std::set<std::string> names;
  const fs::path extensions = install_dir / "dist" / "extensions";
  if (is_dir(extensions)) {
    for (const auto& plugin : list(extensions)) {
      if (!is_dir(plugin)) continue;
      const fs::path manifest = plugin / "package.json";
      std::error_code ec;
      if (!fs::is_regular_file(manifest, ec)) continue;
      auto bytes = host::read_file(manifest);
      if (!bytes) continue;
      json::Value doc = json::Value::parse(*bytes, nullptr, false);
      if (doc.is_discarded()) continue;
      for (const char* key : {"dependencies", "optionalDependencies"}) {
        auto it = doc.find(key);
        if (it == doc.end() || !it->is_object()) continue;
        for (const auto& item : it->items())
          names.insert(item.key());
      }
    }
  }

  if (names.empty()) {
    emit_deploy_log(
        app,
        fmt::format("[诊断:{}] 未发现 dist/extensions 目录，跳过 bundled plugin deps 检查", label));
    return;
  }
  std::size_t present = 0;
  std::vector<std::string> missing;
  for (const auto& name : names) {
    std::error_code ec;
    if (fs::is_regular_file(node_modules / fs::path(name) / "package.json", ec))
      ++present;
    else
      missing.push_back(name);
  }
  emit_deploy_log(
      app, fmt::format("[诊断:{}] bundled plugin deps: {}/{} 存在", label, present, names.size()));
  if (missing.empty()) return;
  std::string listed;
  for (std::size_t i = 0; i < missing.size() && i < 10; ++i) {
    if (i) listed += ", ";
    listed += missing[i];
  }
  std::string suffix = missing.size() > 10 ? fmt::format(" ... 等共 {} 个", missing.size()) : "";
  emit_deploy_log(app, fmt::format("[诊断:{}] 缺失: {}{}", label, listed, suffix));
}

}  // namespace tw::commands::deploy
