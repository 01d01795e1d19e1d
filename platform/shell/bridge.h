#pragma once
// Where a page's call arrives: {"cmd": name, "args": {...}} from a window.
// The caller is checked first, then the message's size, and only then is it
// decoded, its nesting checked on the way; shell operations pass the capability check,
// application commands go to the command hook, and every call is answered
// exactly once. The caller's window and origin come from the shell's own
// record of the web view, never from the message.
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "base/command_table.h"
#include "platform/shell/capabilities.h"
#include "platform/shell/operations.h"

namespace tw::shell {

struct Caller {
  std::string window;
  // The top-level page of the window is of the app's own origin. (Only that
  // page's script knows the window's channel, so sub-frames never get here.)
  bool app_origin = false;
};

// A call larger than this is refused before it is read.
inline constexpr std::size_t kMaxCallBytes = 16 * 1024 * 1024;

class Bridge {
 public:
  // Returns false for a name it does not know, leaving the call unanswered.
  using CommandHook = std::function<bool(cmd::Invocation)>;

  Bridge(const CapabilitySet& capabilities, const OperationTable& operations, CommandHook commands)
      : caps_(capabilities), ops_(operations), commands_(std::move(commands)) {}

  // Refuses (answers) a caller that may not call at all; true when it may.
  // Nothing of its message needs to be read for this.
  bool admit(const Caller& caller, const std::shared_ptr<cmd::Responder>& responder) const;

  // admit, then the limits, the decoding and the call itself.
  void handle(std::string_view message, const Caller& caller,
              const std::shared_ptr<cmd::Responder>& responder) const;

 private:
  const CapabilitySet& caps_;
  const OperationTable& ops_;
  CommandHook commands_;
};

std::string command_not_found(std::string_view name);

}  // namespace tw::shell
