/*
 * Translates between the language identifiers kept in the registry and the interface's language
 * tags, and reads or writes that one value. A single table serves both directions, so a tag that
 * was written is the tag read back. The command handlers open the current user's store and pass it
 * to the read and write functions, which work on whatever store they are given. Reading answers
 * with a tag or with nothing and reports no error, while a write that fails returns a text for the
 * caller.
 */
#include "commands/host_integration/installer_lang.h"

#include <array>
#include <utility>

#include "base/log.h"

namespace tw::commands::host_integration {

namespace {

constexpr log::Target kLog{"tidewick_app_lib::commands::installer_lang"};

constexpr std::string_view kValueName = "Installer Language";

// Each identifier and each tag stands here once, which makes the two searches below exact
// inverses: "1041" gives "ja", and "ja" gives "1041". With a tag listed twice, only its first row
// would ever be written.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kLanguages{{
    {"1028", "zh-Hant"},
    {"2052", "zh-Hans"},
    {"1033", "en"},
    {"1041", "ja"},
    {"1066", "vi"},
}};

// Used for the log line only: the tag "en" appears as Some("en"), a missing one as None.
std::string debug_form(const std::optional<std::string_view>& tag) {
  return tag ? "Some(\"" + std::string(*tag) + "\")" : "None";
}

}  // namespace

std::string product_key_path() {
  return std::string(host::kProductKey);
}

// The view returned points at a literal of the table, so it stays valid after the call and
// whatever becomes of `lang_id`.
std::optional<std::string_view> tag_for_lang_id(std::string_view lang_id) {
  for (const auto& [id, tag] : kLanguages)
    if (id == lang_id) return tag;
  return std::nullopt;
}

std::optional<std::string_view> lang_id_for_tag(std::string_view tag) {
  for (const auto& [id, t] : kLanguages)
    if (t == tag) return id;
  return std::nullopt;
}

std::optional<std::string> read_installer_language(const host::RegistryStore& store) {
  const std::string key = product_key_path();
  auto exists = store.key_exists(key);
  // A check that fails and a key that is missing end the same way, as no stored language.
  if (!exists.ok() || !exists.value()) {
    kLog.debug("[installer_lang] 注册表路径不存在: {}", key);
    return std::nullopt;
  }
  auto value = store.get(key, kValueName);
  // Absent, or of a type that is no text: the empty text.
  const std::string text = value.ok() && value.value().has_value()
                               ? host::registry_text(*value.value()).value_or("")
                               : std::string();
  // Compared as text and not parsed as a number: "1033" gives "en", while "01033" matches no row.
  const auto tag = tag_for_lang_id(text);
  kLog.debug("[installer_lang] 读取安装器语言: lang_id={}, mapped={}", text, debug_form(tag));
  if (!tag) return std::nullopt;
  return std::string(*tag);
}

Status write_installer_language(host::RegistryStore& store, std::string_view tag) {
  const auto lang_id = lang_id_for_tag(tag);
  if (!lang_id) return {};
  // A store whose folder, lock or file cannot be opened or read is the
  // counterpart of a key that cannot be opened; only the write itself is a
  // write failure.
  auto written =
      store.set(product_key_path(), kValueName, host::RegValue::sz(std::string(*lang_id)));
  if (!written.ok()) {
    const auto& e = written.error();
    if (e.stage == host::RegistryStore::UpdateError::Stage::Open) {
      kLog.warn("[installer_lang] 注册表打开失败: {}", e.text);
      return err("Failed to open registry key: " + e.text);
    }
    kLog.warn("[installer_lang] 写入安装器语言失败: {}", e.text);
    return err("Failed to write installer language: " + e.text);
  }
  kLog.debug("[installer_lang] 已写入安装器语言: {} -> {}", tag, *lang_id);
  return {};
}

namespace {

std::optional<std::string> get_installer_language() {
  auto store = host::RegistryStore::open(host::Hive::CurrentUser);
  // A store that does not open is treated like a missing key, with a debug line and no error for
  // the caller.
  if (!store.ok()) {
    kLog.debug("[installer_lang] 注册表路径不存在: {}", product_key_path());
    return std::nullopt;
  }
  return read_installer_language(store.value());
}

Status set_installer_language(const std::string& lang) {
  // write_installer_language makes this check too. It is made here first so that an unknown tag
  // succeeds without the registry being opened, even when opening it would fail.
  if (!lang_id_for_tag(lang)) return {};
  auto store = host::RegistryStore::open(host::Hive::CurrentUser);
  if (!store.ok()) {
    kLog.warn("[installer_lang] 注册表打开失败: {}", store.error());
    return err("Failed to open registry key: " + store.error());
  }
  return write_installer_language(store.value(), lang);
}

}  // namespace

void register_installer_lang_commands(cmd::CommandTable& table) {
  table.add_blocking("get_installer_language", cmd::Mode::Sync, get_installer_language);
  table.add_blocking("set_installer_language", cmd::Mode::Sync, set_installer_language,
                     cmd::Arg<std::string>("lang"));
}

}  // namespace tw::commands::host_integration
