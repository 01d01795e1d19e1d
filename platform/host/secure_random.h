#pragma once
// Bytes from the operating system's cryptographic random source.
#include <cstddef>

#include "base/result.h"

namespace tw::host {

Status fill_secure_random(void* buffer, std::size_t size);

}  // namespace tw::host
