#include "commands/deploy/npmrc.h"

#include <filesystem>
#include <vector>

#include "base/text.h"
#include "platform/host/atomic_file.h"
#include "platform/host/files.h"

namespace tw::commands::deploy {

namespace fs = std::filesystem;

namespace {

bool starts_with_ignoring_case(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Lines that set the registry itself: "registry=" or "registry " after any
// leading white space. Scoped registries ("@scope:registry=") and other
// spellings are someone else's settings and stay.
bool is_registry_line(std::string_view line) {
  const std::string_view trimmed = text::trim(line);
  if (trimmed.empty()) return false;
  const std::string_view rest = line.substr(std::size_t(trimmed.data() - line.data()));
  return rest.substr(0, 9) == "registry=" || rest.substr(0, 9) == "registry ";
}

}  // namespace

bool is_writable_registry_url(std::string_view url) {
  std::string_view rest;
  if (starts_with_ignoring_case(url, "https://"))
    rest = url.substr(8);
  else if (starts_with_ignoring_case(url, "http://"))
    rest = url.substr(7);
  else
    return false;
  if (rest.empty() || rest.front() == '/') return false;  // no host
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  // White space and control characters beyond ASCII (NEL, LS, PS, NBSP, ...).
  if (!text::is_valid_utf8(url)) return false;
  for (std::string_view ws : {"\xC2\x85", "\xC2\xA0", "\xE2\x80\xA8", "\xE2\x80\xA9",
                              "\xE3\x80\x80", "\xE1\x9A\x80", "\xE2\x80\xAF", "\xE2\x81\x9F"})
    if (url.find(ws) != std::string_view::npos) return false;
  for (std::size_t i = 0; i + 2 < url.size(); ++i)  // U+2000..U+200A
    if (url[i] == '\xE2' && url[i + 1] == '\x80' && (unsigned char)url[i + 2] >= 0x80 &&
        (unsigned char)url[i + 2] <= 0x8A)
      return false;
  for (std::size_t i = 0; i + 1 < url.size(); ++i)  // C1 controls U+0080..U+009F
    if (url[i] == '\xC2' && (unsigned char)url[i + 1] >= 0x80 && (unsigned char)url[i + 1] <= 0x9F)
      return false;
  return true;
}

Status write_npmrc_registry(const std::string& path, const std::string& url) {
  if (path.find("..") != std::string::npos) return err(".npmrc 路径非法（含相对穿越）: " + path);
  if (!is_writable_registry_url(url)) return err(".npmrc registry 地址非法: " + url);
  const fs::path file(path);
  if (file.has_parent_path()) {
    if (auto made = host::make_directories(file.parent_path(), 0755); !made)
      return err("创建 .npmrc 目录失败: " + made.error().text);
  }
  std::vector<std::string> kept;
  auto existing = host::read_file(file);
  if (existing) {
    if (!text::is_valid_utf8(existing.value()))
      return err("读取现有 .npmrc 失败: stream did not contain valid UTF-8");
    for (auto& line : text::split_lines(existing.value()))
      if (!is_registry_line(line)) kept.push_back(std::move(line));
  } else if (!existing.error().not_found) {
    return err("读取现有 .npmrc 失败: " + existing.error().text);
  }
  std::string trimmed = url;
  while (!trimmed.empty() && trimmed.back() == '/')
    trimmed.pop_back();
  kept.push_back("registry=" + trimmed);
  std::string content;
  for (const auto& line : kept)
    content += line + "\n";
  if (auto written = host::write_file_atomic(file, content); !written)
    return err("写入 .npmrc 失败: " + written.error());
  return {};
}

}  // namespace tw::commands::deploy
