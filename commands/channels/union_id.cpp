/*
 * Looks up the stored union id in the registry and falls back to `kDefaultUnionId` when any step
 * yields nothing usable. The overload without arguments opens the LocalMachine hive and passes the
 * store to the other, which checks the key, fetches the value and has `parse_union_id` judge its
 * text. Callers get a plain number either way; the fallback shows only in the debug log.
 */
#include "commands/channels/union_id.h"

#include <charconv>
#include <string>

#include "base/log.h"
#include "commands/channels/log.h"

namespace tw::commands::channels {

namespace {

constexpr std::string_view kValueName = "union_id";
constexpr std::int32_t kHighest = 65535;

std::uint32_t production_default() {
  kUnionIdLog.debug("[channel] 使用生产默认 union_id={}", kDefaultUnionId);
  return kDefaultUnionId;
}

std::uint32_t key_missing() {
  kUnionIdLog.debug("[channel] 注册表路径不存在: {}", host::kProductKey);
  return production_default();
}

}  // namespace

std::optional<std::uint32_t> parse_union_id(std::string_view text) {
  // from_chars reads an optional "-" but no "+"; after a "+" a digit must follow.
  const bool plus = !text.empty() && text.front() == '+';
  const std::string_view digits = plus ? text.substr(1) : text;
  if (plus && (digits.empty() || digits.front() < '0' || digits.front() > '9')) return std::nullopt;
  std::int32_t number = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // The end check rejects trailing characters: "12a" parses as 12 but stops at the "a". A number
  // too large for 32 bits fails through `ec`.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  // "70000" and "-5" parse but stop here, so the cast below can't wrap a negative number.
  if (number < 1 || number > kHighest) return std::nullopt;
  return static_cast<std::uint32_t>(number);
}

std::uint32_t get_union_id(const host::RegistryStore& store) {
  // A store that cannot be read is the counterpart of a key that cannot be opened.
  auto exists = store.key_exists(host::kProductKey);
  if (!exists.ok() || !exists.value()) return key_missing();
  auto value = store.get(host::kProductKey, kValueName);
  if (!value.ok() || !value.value()) return production_default();
  auto text = host::registry_text(*value.value());
  auto id = text ? parse_union_id(*text) : std::nullopt;
  if (!id) return production_default();
  kUnionIdLog.debug("[channel] 从注册表读取 union_id={}", *id);
  return *id;
}

std::uint32_t get_union_id() {
  auto store = host::RegistryStore::open(host::Hive::LocalMachine);
  if (!store.ok()) return key_missing();
  return get_union_id(store.value());
}

}  // namespace tw::commands::channels
