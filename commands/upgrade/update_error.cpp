/*
 * Maps each kind of self-update failure to the fixed code string that the page receives. Only
 * InstallFailed lets its detail through: a detail of "5" becomes "INSTALL_FAILED:5".
 */
#include "commands/upgrade/update_error.h"

namespace tw::commands::upgrade {

std::string update_error_code(const UpdateError& error) {
  using Kind = UpdateError::Kind;
  switch (error.kind) {
    case Kind::Network:
      return "NETWORK";
    case Kind::Io:
      return "IO_ERROR";
    case Kind::AesEncrypt:
      return "AES_ENCRYPT";
    case Kind::AesDecrypt:
      return "AES_DECRYPT";
    case Kind::HashMismatch:
      return "HASH_MISMATCH";
    case Kind::InstallerNotFound:
      return "INSTALLER_NOT_FOUND";
    case Kind::UserCancelled:
      return "USER_CANCELLED";
    case Kind::InstallFailed:
      return "INSTALL_FAILED:" + error.detail;
    case Kind::NotConfigured:
      return "VINFO_NOT_CONFIGURED";
    case Kind::InvalidResponse:
      return "INVALID_RESPONSE";
    case Kind::Json:
      return "JSON_ERROR";
    case Kind::Other:
      return "OTHER";
  }
  // Reached only by a value that is none of the enumerators, since the switch returns for each of
  // them.
  return "OTHER";
}

}  // namespace tw::commands::upgrade
