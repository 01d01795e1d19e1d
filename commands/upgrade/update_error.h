#pragma once
// The failure of every self-update command. The page learns only the kind's
// code string; the detail stays in the back end (tests read it).
#include <string>
#include <type_traits>
#include <utility>

#include "base/result.h"

namespace tw::commands::upgrade {

struct UpdateError {
  enum class Kind {
    Network,
    Io,
    AesEncrypt,
    AesDecrypt,
    HashMismatch,
    InstallerNotFound,
    UserCancelled,
    InstallFailed,
    NotConfigured,
    InvalidResponse,
    Json,
    Other,
  };
  Kind kind = Kind::Other;
  std::string detail;
};

// "NETWORK", "IO_ERROR", ..., "INSTALL_FAILED:" followed by the detail.
std::string update_error_code(const UpdateError& error);

template <typename T>
using UpdateResult = Result<T, UpdateError>;

// Converts to the failure of any UpdateResult, so bodies can `return update_failure(...)`.
struct UpdateFailure {
  UpdateError error;
  template <typename T>
  operator UpdateResult<T>() const {  // NOLINT: implicit by design
    return UpdateResult<T>::failure(error);
  }
};
inline UpdateFailure update_failure(UpdateError::Kind kind, std::string detail = {}) {
  return UpdateFailure{UpdateError{kind, std::move(detail)}};
}

// A command's answer: the value, or the bare code string as its error text.
template <typename T>
Result<T> as_command_result(UpdateResult<T> r) {
  if (!r) return err(update_error_code(r.error()));
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(r.value());
}

}  // namespace tw::commands::upgrade
