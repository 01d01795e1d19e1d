#pragma once
// A fresh folder of our own under the temporary directory: created with a
// name nobody can predict and readable by the user alone (0700), so that no
// other account can plant or swap files in it.
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace tw::host {

// "<temp dir>/<prefix>XXXXXX". Error: the system's description.
Result<std::filesystem::path> make_private_temp_dir(std::string_view prefix);

}  // namespace tw::host
