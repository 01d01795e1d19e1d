#pragma once
// Where a page's call arrives: {"cmd": name, "args": {...}} from a window.
// Shell operations pass the capability check, application commands go to the
// command hook, and every call is answered exactly once. The caller's window
// and origin come from the shell's own record of the web view, never from
// the message.
#include <functional>
#include <memory>
#include <string_view>

#include "base/command_table.h"
#include "platform/shell/capabilities.h"
#include "platform/shell/operations.h"

namespace tw::shell {

struct Caller {
  std::string window;
  bool app_origin = false;
};

class Bridge {
 public:
  // Returns false for a name it does not know, leaving the call unanswered.
  using CommandHook = std::function<bool(cmd::Invocation)>;

  Bridge(const CapabilitySet& capabilities, const OperationTable& operations, CommandHook commands)
      : caps_(capabilities), ops_(operations), commands_(std::move(commands)) {}

  void handle(std::string_view message, const Caller& caller,
              const std::shared_ptr<cmd::Responder>& responder) const;

 private:
  const CapabilitySet& caps_;
  const OperationTable& ops_;
  CommandHook commands_;
};

std::string command_not_found(std::string_view name);

}  // namespace tw::shell
