#pragma once
// The registry's counterpart: one JSON file per hive holding keys, value names
// and typed values (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD). Key and
// value names compare without ASCII case, as the registry does, and keep the
// spelling they were created with. The machine hive is read-only for us.
// Every change is a read-modify-write under an in-process mutex and a lock
// file, and the file is replaced atomically, so concurrent writers never lose
// each other's values and a crash never leaves half a file.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tw::host {

enum class RegType { Sz, ExpandSz, MultiSz, Dword };

// "REG_SZ", "REG_EXPAND_SZ", "REG_MULTI_SZ", "REG_DWORD".
std::string_view reg_type_name(RegType type);

struct RegValue {
  RegType type = RegType::Sz;
  std::string text;                // Sz, ExpandSz
  std::vector<std::string> items;  // MultiSz
  std::uint32_t number = 0;        // Dword

  static RegValue sz(std::string text);
  static RegValue expand_sz(std::string text);
  static RegValue multi_sz(std::vector<std::string> items);
  static RegValue dword(std::uint32_t number);
  bool is_string() const { return type == RegType::Sz || type == RegType::ExpandSz; }
  bool operator==(const RegValue&) const = default;
};

// The text a reader of a string value gets: REG_SZ and REG_EXPAND_SZ as
// stored, REG_MULTI_SZ with its strings joined by NUL, trailing NULs dropped
// in each case; nullopt for any other type.
std::optional<std::string> registry_text(const RegValue& value);

// The product's own key, "SOFTWARE\<maker>\<product>", in either hive.
inline constexpr std::string_view kProductKey = "SOFTWARE\\Norvane\\TidewickTool";

enum class Hive { CurrentUser, LocalMachine };

class RegistryStore {
 public:
  // A hive's store in its usual place: the user's under
  // "<config folder>/<identifier>/registry/current_user.json", the machine's
  // (read-only) under "/etc/<identifier>/registry/local_machine.json".
  // The user's hive always has the key "Environment".
  static Result<RegistryStore> open(Hive hive);

  // A store in `file`; the keys in `default_keys` exist even in a store that
  // has no file yet.
  RegistryStore(std::filesystem::path file, bool read_only,
                std::vector<std::string> default_keys = {});

  const std::filesystem::path& file() const { return file_; }

  // Errors: the file cannot be read or is no valid store.
  Result<bool> key_exists(std::string_view key) const;
  // nullopt: the key or the value does not exist.
  Result<std::optional<RegValue>> get(std::string_view key, std::string_view name) const;
  // Decides the new value from the current one (nullopt: missing). The
  // decision returns the value to write, nullopt to leave everything as it
  // is, or an error that is handed back unchanged. The key must exist.
  using Decide = std::function<Result<std::optional<RegValue>>(const std::optional<RegValue>&)>;
  struct UpdateError {
    enum class Stage { Open, Decide, Write };
    Stage stage = Stage::Open;  // Open: the store or the key cannot be read
    std::string text;
  };
  // Creates the key when missing. The error tells opening the store (its
  // folder, lock or file) from writing it.
  Result<bool, UpdateError> set(std::string_view key, std::string_view name, const RegValue& value);
  // True when a value was written.
  Result<bool, UpdateError> update(std::string_view key, std::string_view name,
                                   const Decide& decide);

 private:
  Result<bool, UpdateError> modify(std::string_view key, std::string_view name,
                                   const Decide& decide, bool create_key);

  std::filesystem::path file_;
  bool read_only_ = false;
  std::vector<std::string> default_keys_;
};

}  // namespace tw::host
