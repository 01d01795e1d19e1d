#pragma once
// Hands a file, folder or address to the desktop's default handler.
#include <string>

#include "base/result.h"

namespace tw::host {

class Opener {
 public:
  virtual ~Opener() = default;
  // Waits until the launcher has handed the target over, not until it opened.
  virtual Status open(const std::string& target) = 0;
};

// xdg-open, with its standard streams discarded.
class SystemOpener final : public Opener {
 public:
  Status open(const std::string& target) override;
};

}  // namespace tw::host
