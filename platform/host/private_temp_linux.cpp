#include <stdlib.h>

#include <cerrno>
#include <string>

#include "platform/host/environment.h"
#include "platform/host/private_temp.h"
#include "platform/host/process.h"

namespace tw::host {

Result<std::filesystem::path> make_private_temp_dir(std::string_view prefix) {
  std::string pattern = (temp_dir() / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return err(os_error_text(errno));
  return std::filesystem::path(pattern);
}

}  // namespace tw::host
