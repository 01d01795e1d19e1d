#pragma once
// The installation's distribution-channel id (the union id): a number from 1
// to 65535 that tells the maker's services through which channel the program
// was installed. The installer keeps it as the value `union_id` of the
// product's key in the machine's registry store; the program only reads it.
// Unrelated to chat channels.
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/host/registry_store.h"

namespace tw::commands::channels {

inline constexpr std::uint32_t kDefaultUnionId = 1111;

// The id from the machine's store, read afresh on every call; never fails:
// 1111 when the key, the value or a usable number is missing.
std::uint32_t get_union_id();

// The same from `store`.
std::uint32_t get_union_id(const host::RegistryStore& store);

// A signed 32-bit decimal ("+" or "-", then digits, nothing else) within 1
// to 65535; nullopt for anything else.
std::optional<std::uint32_t> parse_union_id(std::string_view text);

}  // namespace tw::commands::channels
