#include "platform/shell/bridge.h"

namespace tw::shell {

std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

void Bridge::handle(std::string_view message, const Caller& caller,
                    const std::shared_ptr<cmd::Responder>& responder) const {
  auto parsed = json::Value::parse(message, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("cmd") ||
      !parsed["cmd"].is_string()) {
    responder->reject_text("malformed call: expected {\"cmd\": name, \"args\": object}");
    return;
  }
  std::string name = parsed["cmd"].get<std::string>();
  json::Value args = parsed.value("args", json::Value());

  // A page of any other origin reaches neither commands nor operations.
  if (!caller.app_origin) {
    responder->reject_text(not_allowed_error(name));
    return;
  }

  if (is_shell_operation(name)) {
    if (auto allowed = caps_.check(name, caller.window, caller.app_origin); !allowed) {
      responder->reject_text(allowed.error());
      return;
    }
    OpCall call{name, args.is_object() ? std::move(args) : json::Value::object(), caller.window,
                responder};
    if (!ops_.run(call)) responder->reject_text(command_not_found(name));
    return;
  }

  cmd::Invocation inv{name, std::move(args), caller.window, responder};
  if (!commands_(std::move(inv))) responder->reject_text(command_not_found(name));
}

}  // namespace tw::shell
