#pragma once
// A failed system call as the file error the host functions return.
#include <cerrno>

#include "base/result.h"
#include "platform/host/files.h"
#include "platform/host/process.h"

namespace tw::host {

inline FileError os_error(int code) {
  return FileError{code, os_error_text(code), code == ENOENT};
}

template <typename T = void>
Result<T, FileError> fail(int code) {
  return Result<T, FileError>::failure(os_error(code));
}

}  // namespace tw::host
