#include "commands/deploy/npmrc.h"

#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <vector>

#include "base/mask.h"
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

// The lines of an existing file (none when it does not exist yet).
Result<std::vector<std::string>> read_lines(const fs::path& file) {
  std::vector<std::string> lines;
  auto existing = host::read_file(file);
  if (existing) {
    if (!text::is_valid_utf8(existing.value()))
      return err("读取现有 .npmrc 失败: stream did not contain valid UTF-8");
    lines = text::split_lines(existing.value());
  } else if (!existing.error().not_found) {
    return err("读取现有 .npmrc 失败: " + existing.error().text);
  }
  return lines;
}

// Keeps the lines `replaced` does not claim, appends `line` last.
Status rewrite(const std::string& path, const std::function<bool(std::string_view)>& replaced,
               const std::string& line) {
  if (path.find("..") != std::string::npos) return err(".npmrc 路径非法（含相对穿越）: " + path);
  const fs::path file(path);
  if (file.has_parent_path()) {
    if (auto made = host::make_directories(file.parent_path(), 0755); !made)
      return err("创建 .npmrc 目录失败: " + made.error().text);
  }
  auto lines = read_lines(file);
  if (!lines) return err(lines.error());
  std::string content;
  for (const auto& l : *lines)
    if (!replaced(l)) content += l + "\n";
  content += line + "\n";
  if (auto written = host::write_private_file_atomic(file, content); !written)
    return err("写入 .npmrc 失败: " + written.error());
  return {};
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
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
  std::string trimmed = url;
  while (!trimmed.empty() && trimmed.back() == '/')
    trimmed.pop_back();
  return rewrite(path, is_registry_line, "registry=" + trimmed);
}

std::optional<RegistryCredentials> split_registry_credentials(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  const std::size_t authority = scheme_end + 3;
  const std::size_t authority_end = std::min(url.find_first_of("/?#", authority), url.size());
  const std::size_t at = url.substr(authority, authority_end - authority).rfind('@');
  const std::string_view user_info =
      at == std::string_view::npos ? std::string_view() : url.substr(authority, at);
  const std::string_view host =
      at == std::string_view::npos
          ? url.substr(authority, authority_end - authority)
          : url.substr(authority + at + 1, authority_end - authority - at - 1);
  const std::size_t path_end = std::min(url.find_first_of("?#", authority_end), url.size());
  std::string path(url.substr(authority_end, path_end - authority_end));
  if (path.empty() || path.back() != '/') path += '/';
  const std::string scope = "//" + std::string(host) + path + ":";

  RegistryCredentials out;
  if (at != std::string_view::npos) {
    const std::size_t colon = user_info.find(':');
    const std::string user = percent_decoded(user_info.substr(0, colon));
    const std::string password = colon == std::string_view::npos
                                     ? std::string()
                                     : percent_decoded(user_info.substr(colon + 1));
    out.settings.push_back({scope + "_auth", base64(user + ":" + password)});
  }
  // The query: credential parameters move into settings, the others stay.
  std::string kept_query;
  if (path_end < url.size() && url[path_end] == '?') {
    const std::size_t query_end = std::min(url.find('#', path_end), url.size());
    std::string_view query = url.substr(path_end + 1, query_end - path_end - 1);
    while (!query.empty()) {
      const std::size_t amp = std::min(query.find('&'), query.size());
      const std::string_view member = query.substr(0, amp);
      query.remove_prefix(std::min(amp + 1, query.size()));
      const std::size_t eq = member.find('=');
      const std::string_view name = member.substr(0, eq);
      if (eq == std::string_view::npos || !mask::names_credential(name)) {
        if (!member.empty()) kept_query += (kept_query.empty() ? "?" : "&") + std::string(member);
        continue;
      }
      const std::string value = percent_decoded(member.substr(eq + 1));
      if (value.empty()) continue;
      out.settings.push_back({scope + (name == "_auth" ? "_auth" : "_authToken"), value});
    }
  }
  if (out.settings.empty()) return std::nullopt;
  out.url = std::string(url.substr(0, authority)) + std::string(host) + path + kept_query;
  return out;
}

bool is_writable_setting(const NpmSetting& setting) {
  const auto clean = [](std::string_view s) {
    return std::none_of(s.begin(), s.end(), [](char c) {
      const auto u = static_cast<unsigned char>(c);
      return u <= 0x20 || u == 0x7f;
    });
  };
  return !setting.key.empty() && clean(setting.key) && clean(setting.value);
}

Status write_npmrc_setting(const std::string& path, std::string_view key, std::string_view value) {
  if (!is_writable_setting({std::string(key), std::string(value)}))
    return err(".npmrc 设置非法: " + std::string(key));
  const std::string key_text(key);
  return rewrite(
      path,
      [&](std::string_view line) {
        const std::string_view t = text::trim(line);
        if (t.substr(0, key_text.size()) != key_text) return false;
        return text::trim(t.substr(key_text.size())).substr(0, 1) == "=";
      },
      key_text + "=" + std::string(value));
}

}  // namespace tw::commands::deploy
