#pragma once
// Starting a downloaded setup program that outlives us, and the arguments
// this process was started with (handed on to the setup program).
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace tw::host {

class InstallerLauncher {
 public:
  virtual ~InstallerLauncher() = default;
  // Starts `program` with `args` (one argument each, never through a shell)
  // and returns; an error when it cannot be started.
  virtual Status launch(const std::filesystem::path& program,
                        const std::vector<std::string>& args) = 0;
};

// Marks the file runnable by its owner alone, then starts it detached (own
// session, standard streams on /dev/null), with this program's environment.
class SystemInstallerLauncher final : public InstallerLauncher {
 public:
  Status launch(const std::filesystem::path& program,
                const std::vector<std::string>& args) override;
};

// This process's own arguments, without the program's path, in their order.
std::vector<std::string> own_arguments();

}  // namespace tw::host
