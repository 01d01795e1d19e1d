#pragma once
// The setup program's language, kept as a language identifier in the value
// "Installer Language" of the product's key under the current user: read so
// the interface can start in the language chosen at installation, written
// back on every change of the interface language so the next setup run
// offers the same one.
#include <optional>
#include <string>
#include <string_view>

#include "base/command_table.h"
#include "base/result.h"
#include "platform/host/registry_store.h"

namespace tw::commands::host_integration {

// "SOFTWARE\Norvane\TidewickTool".
std::string product_key_path();

// Language identifier text <-> language tag; exact, case-sensitive, untrimmed.
std::optional<std::string_view> tag_for_lang_id(std::string_view lang_id);
std::optional<std::string_view> lang_id_for_tag(std::string_view tag);

// The stored language's tag; nullopt for a missing key or value, a value of
// another type, an unknown identifier, or a store that cannot be read.
std::optional<std::string> read_installer_language(const host::RegistryStore& store);

// Writes the identifier of `tag` as REG_SZ, creating the key when missing.
// A tag outside the table writes nothing and succeeds. Fails with
// "Failed to open registry key: ..." or "Failed to write installer language: ...".
Status write_installer_language(host::RegistryStore& store, std::string_view tag);

// `get_installer_language`, `set_installer_language`.
void register_installer_lang_commands(cmd::CommandTable& table);

}  // namespace tw::commands::host_integration
