#pragma once
// A fresh folder of our own under the temporary directory: created with a
// name nobody can predict and readable by the user alone (0700), so that no
// other account can plant or swap files in it. It is held while in use and
// removed with everything in it afterwards; folders of the same prefix left
// by a run that was killed are removed when the next one is made.
#include <string_view>

#include "platform/host/held_temp.h"

namespace tw::host {

// "<temp dir>/<prefix><12 hexadecimal digits>".
Result<HeldTemp, FileError> make_private_temp_dir(std::string_view prefix);

}  // namespace tw::host
