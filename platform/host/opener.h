#pragma once
// Hands a file, folder or address to the desktop's default handler.
#include <string>

#include "base/result.h"

namespace tw::host {

class Opener {
 public:
  virtual ~Opener() = default;
  // Starts the launcher and returns: only a launcher that cannot be started
  // is an error; nothing waits for it or for what it opens.
  virtual Status open(const std::string& target) = 0;
};

// xdg-open from the program's search path, detached (own session, standard
// streams on /dev/null, never waited for).
class SystemOpener final : public Opener {
 public:
  Status open(const std::string& target) override;
};

}  // namespace tw::host
