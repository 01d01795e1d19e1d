#pragma once
// The machine-identifier library: a shared library that lies beside the
// program's executable and exports `VorlanGetIdentify`, a C function that
// fills a caller's 16-byte buffer and returns a signed 32-bit status
// (negative: failure). It is loaded for one call and released again.
#include <array>
#include <cstdint>
#include <filesystem>

#include "base/result.h"

namespace tw::host {

// The folder of the running executable. Fails with "Failed to get exe path:
// <system error>" or "Failed to get exe directory".
Result<std::filesystem::path> executable_dir();

struct MachineIdReading {
  std::int32_t status = 0;
  std::array<std::uint8_t, 16> bytes{};  // zeroed before the call
};

// Loads the library at `library`, calls its export once and releases it.
// Fails, naming the library's file, with "<file> not found, searched:
// <path>", "Failed to load <file> (<path>): <loader error>" or "Failed to get
// VorlanGetIdentify symbol: <loader error>".
Result<MachineIdReading> call_machine_id_library(const std::filesystem::path& library);

}  // namespace tw::host
