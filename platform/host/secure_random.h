#pragma once
// Bytes from the operating system's cryptographic random source.
#include <cstddef>
#include <string>

#include "base/result.h"

namespace tw::host {

Status fill_secure_random(void* buffer, std::size_t size);

// `bytes` random bytes written as lower-case hexadecimal digits, two a byte.
Result<std::string> random_hex(std::size_t bytes);

}  // namespace tw::host
