#include "commands/upgrade/update_error.h"

namespace tw::commands::upgrade {

std::string update_error_code(const UpdateError& error) {
  using K = UpdateError::Kind;
  switch (error.kind) {
    case K::Network:
      return "NETWORK";
    case K::Io:
      return "IO_ERROR";
    case K::AesEncrypt:
      return "AES_ENCRYPT";
    case K::AesDecrypt:
      return "AES_DECRYPT";
    case K::HashMismatch:
      return "HASH_MISMATCH";
    case K::InstallerNotFound:
      return "INSTALLER_NOT_FOUND";
    case K::UserCancelled:
      return "USER_CANCELLED";
    case K::InstallFailed:
      return "INSTALL_FAILED:" + error.detail;
    case K::NotConfigured:
      return "VINFO_NOT_CONFIGURED";
    case K::InvalidResponse:
      return "INVALID_RESPONSE";
    case K::Json:
      return "JSON_ERROR";
    case K::Other:
      return "OTHER";
  }
  return "OTHER";
}

}  // namespace tw::commands::upgrade
