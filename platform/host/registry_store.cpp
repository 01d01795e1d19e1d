/*
 * Keeps named, typed values in a JSON document whose "keys" object maps a key to an object of
 * value names, each entry holding a type and its data. No content is cached between calls: load
 * reads and checks the whole file, find_name picks out the key and the value, and decode and
 * encode convert between JSON and RegValue. Reads take neither lock. Both set and update go
 * through modify, which holds the process mutex and then the lock file from before the load until
 * after the write.
 */
#include "platform/host/registry_store.h"

#include <fmt/format.h>

#include <mutex>
#include <utility>

#include "base/json.h"
#include "platform/host/app_identity.h"
#include "platform/host/atomic_file.h"
#include "platform/host/environment.h"
#include "platform/host/files.h"
#include "platform/host/process.h"

namespace tw::host {

namespace fs = std::filesystem;
using Doc = json::Record;

namespace {

constexpr std::string_view kKeys = "keys";

// One writer at a time inside the process; the lock file covers other processes.
std::mutex& store_mutex() {
  static std::mutex m;
  return m;
}

// Folds only A to Z: "PATH" equals "Path", while bytes outside ASCII must match exactly.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The member of `object` whose name matches, or end().
Doc::iterator find_name(Doc& object, std::string_view name) {
  // A scan, because the JSON object's own lookup is case-sensitive. If a file holds two spellings
  // of one name, the first in iteration order wins.
  for (auto it = object.begin(); it != object.end(); ++it)
    if (same_name(it.key(), name)) return it;
  return object.end();
}

// Runs reg_type_name backwards, so the spellings live in one place. The match is exact: "reg_sz"
// gives nullopt.
std::optional<RegType> type_from_name(std::string_view name) {
  for (RegType t : {RegType::Sz, RegType::ExpandSz, RegType::MultiSz, RegType::Dword})
    if (reg_type_name(t) == name) return t;
  return std::nullopt;
}

Doc encode(const RegValue& v) {
  Doc out = Doc::object();
  out["type"] = std::string(reg_type_name(v.type));
  switch (v.type) {
    case RegType::Sz:
    case RegType::ExpandSz:
      out["data"] = v.text;
      break;
    case RegType::MultiSz:
      out["data"] = v.items;
      break;
    case RegType::Dword:
      out["data"] = v.number;
      break;
  }
  return out;
}

Result<RegValue> decode(const Doc& entry, std::string_view name) {
  auto bad = [&] { return err(fmt::format("registry value {} has malformed data", name)); };
  if (!entry.is_object() || !entry.contains("type") || !entry["type"].is_string()) return bad();
  auto type = type_from_name(entry["type"].get<std::string>());
  if (!type) return err(fmt::format("registry value {} has an unsupported type", name));
  // Missing data becomes a JSON null, which fails the check of whichever type follows. The
  // conditional yields a temporary, and the reference keeps it alive until the function returns.
  const Doc& data = entry.contains("data") ? entry["data"] : Doc();
  RegValue v;
  v.type = *type;
  switch (*type) {
    case RegType::Sz:
    case RegType::ExpandSz:
      if (!data.is_string()) return bad();
      v.text = data.get<std::string>();
      break;
    case RegType::MultiSz:
      if (!data.is_array()) return bad();
      for (const auto& item : data) {
        if (!item.is_string()) return bad();
        v.items.push_back(item.get<std::string>());
      }
      break;
    case RegType::Dword:
      // Negative and fractional numbers are not unsigned and are refused. The range is checked at
      // 64 bits before narrowing: 4294967295 passes, while 4294967296 would otherwise wrap to 0.
      if (!data.is_number_unsigned() || data.get<std::uint64_t>() > 0xFFFFFFFFull) return bad();
      v.number = data.get<std::uint32_t>();
      break;
  }
  return v;
}

Result<Doc> load(const fs::path& file, const std::vector<std::string>& default_keys) {
  Doc doc = Doc::object();
  auto bytes = read_file(file);
  if (bytes) {
    // With exceptions switched off, a syntax error comes back as a discarded value, which the next
    // test catches.
    doc = Doc::parse(bytes.value(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains(kKeys) ||
        !doc[std::string(kKeys)].is_object())
      return err(fmt::format("registry store {} is not valid", file.string()));
  } else if (bytes.error().not_found) {
    // Only a missing file counts as an empty store. Another read error ends the call, so modify
    // cannot replace an unreadable store with a nearly empty one.
    doc[std::string(kKeys)] = Doc::object();
  } else {
    return err(bytes.error().text);
  }
  Doc& keys = doc[std::string(kKeys)];
  // Default keys are added to the document in memory only, and reach the file with the next value
  // written. A key already there in another spelling is kept as it is.
  for (const auto& k : default_keys)
    if (find_name(keys, k) == keys.end()) keys[k] = Doc::object();
  // Callers scan a key's values without checking that they form an object. Single entries are left
  // to decode, so one malformed value does not block reading the others.
  for (auto& [name, values] : keys.items())
    if (!values.is_object())
      return err(fmt::format("registry store {} is not valid", file.string()));
  return doc;
}

}  // namespace

std::string_view reg_type_name(RegType type) {
  switch (type) {
    case RegType::Sz:
      return "REG_SZ";
    case RegType::ExpandSz:
      return "REG_EXPAND_SZ";
    case RegType::MultiSz:
      return "REG_MULTI_SZ";
    case RegType::Dword:
      return "REG_DWORD";
  }
  return "REG_NONE";
}

RegValue RegValue::sz(std::string text) {
  RegValue v;
  v.text = std::move(text);
  return v;
}
RegValue RegValue::expand_sz(std::string text) {
  RegValue v;
  v.type = RegType::ExpandSz;
  v.text = std::move(text);
  return v;
}
RegValue RegValue::multi_sz(std::vector<std::string> items) {
  RegValue v;
  v.type = RegType::MultiSz;
  v.items = std::move(items);
  return v;
}
RegValue RegValue::dword(std::uint32_t number) {
  RegValue v;
  v.type = RegType::Dword;
  v.number = number;
  return v;
}

std::optional<std::string> registry_text(const RegValue& value) {
  std::string text;
  switch (value.type) {
    case RegType::Sz:
    case RegType::ExpandSz:
      text = value.text;
      break;
    case RegType::MultiSz:
      // The items "a", "b" and "" give "a\0b\0", which the trimming below turns into "a\0b"; empty
      // items at the end are lost.
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        if (i) text.push_back('\0');
        text += value.items[i];
      }
      break;
    case RegType::Dword:
      return std::nullopt;
  }
  while (!text.empty() && text.back() == '\0')
    text.pop_back();
  return text;
}

// Settles only the path and the mode; the store's file is first read by a later call. The
// machine's store gets no default keys, so without a file it has no keys at all.
Result<RegistryStore> RegistryStore::open(Hive hive) {
  const std::string id(app_identifier());
  if (hive == Hive::LocalMachine)
    return RegistryStore(fs::path("/etc") / id / "registry" / "local_machine.json", true);
  auto config = config_dir();
  if (!config) return err("no home folder to keep the registry store in");
  return RegistryStore(*config / id / "registry" / "current_user.json", false, {"Environment"});
}

RegistryStore::RegistryStore(fs::path file, bool read_only, std::vector<std::string> default_keys)
    : file_(std::move(file)), read_only_(read_only), default_keys_(std::move(default_keys)) {}

Result<bool> RegistryStore::key_exists(std::string_view key) const {
  auto doc = load(file_, default_keys_);
  if (!doc) return err(doc.error());
  Doc& keys = doc.value()[std::string(kKeys)];
  return find_name(keys, key) != keys.end();
}

Result<std::optional<RegValue>> RegistryStore::get(std::string_view key,
                                                   std::string_view name) const {
  auto doc = load(file_, default_keys_);
  if (!doc) return err(doc.error());
  Doc& keys = doc.value()[std::string(kKeys)];
  auto k = find_name(keys, key);
  if (k == keys.end()) return std::optional<RegValue>();
  auto v = find_name(*k, name);
  if (v == k->end()) return std::optional<RegValue>();
  auto value = decode(*v, name);
  if (!value) return err(value.error());
  return std::optional<RegValue>(std::move(value.value()));
}

Result<bool, RegistryStore::UpdateError> RegistryStore::update(std::string_view key,
                                                               std::string_view name,
                                                               const Decide& decide) {
  return modify(key, name, decide, false);
}

Result<bool, RegistryStore::UpdateError> RegistryStore::modify(std::string_view key,
                                                               std::string_view name,
                                                               const Decide& decide,
                                                               bool create_key) {
  using R = Result<bool, UpdateError>;
  using Stage = UpdateError::Stage;
  auto fail = [](Stage stage, std::string text) { return R::failure({stage, std::move(text)}); };
  if (read_only_) return fail(Stage::Open, os_error_text(EACCES));

  // The load must come after both locks: a document read earlier could miss another writer's
  // value, and writing it back would drop that value.
  std::lock_guard guard(store_mutex());
  if (auto made = make_directories(file_.parent_path()); !made)
    return fail(Stage::Open, made.error().text);
  FileLock lock(file_);
  if (lock.error()) return fail(Stage::Open, *lock.error());

  auto doc = load(file_, default_keys_);
  if (!doc) return fail(Stage::Open, doc.error());
  Doc& keys = doc.value()[std::string(kKeys)];
  auto k = find_name(keys, key);
  if (k == keys.end()) {
    if (!create_key) return fail(Stage::Open, os_error_text(ENOENT));
    keys[std::string(key)] = Doc::object();
    // Here k still holds the end() from before the insertion, so the new key is looked up again.
    k = find_name(keys, key);
  }

  std::optional<RegValue> current;
  auto v = find_name(*k, name);
  if (v != k->end()) {
    auto value = decode(*v, name);
    // A stored value that cannot be decoded stops the change, even for set, whose decision ignores
    // the current value.
    if (!value) return fail(Stage::Open, value.error());
    current = std::move(value.value());
  }
  // The decision runs with both locks held, and the mutex is shared by all stores and not
  // recursive. The callback must therefore not call set or update on this or another store.
  auto decision = decide(current);
  if (!decision) return fail(Stage::Decide, decision.error());
  if (!decision.value()) return false;

  // An existing value is replaced under its stored name: setting "path" over "Path" leaves "Path".
  // The iterator v is still valid because the document has not changed since the lookup.
  if (v != k->end())
    *v = encode(*decision.value());
  else
    (*k)[std::string(name)] = encode(*decision.value());
  auto written = write_file_atomic(file_, json::to_pretty(doc.value()) + "\n", fs::perms(0600));
  if (!written) return fail(Stage::Write, written.error());
  return true;
}

Result<bool, RegistryStore::UpdateError> RegistryStore::set(std::string_view key,
                                                            std::string_view name,
                                                            const RegValue& value) {
  // The decision always returns a value, so success here is always true.
  return modify(
      key, name,
      [&](const std::optional<RegValue>&) -> Result<std::optional<RegValue>> {
        return std::optional<RegValue>(value);
      },
      true);
}

}  // namespace tw::host
