#include "platform/shell/bridge.h"

#include "base/json_strict.h"

namespace tw::shell {

std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

bool Bridge::admit(const Caller& caller, const std::shared_ptr<cmd::Responder>& responder) const {
  // A page of any other origin reaches neither commands nor operations.
  if (caller.app_origin) return true;
  responder->reject_text("calls from this page are not allowed by ACL");
  return false;
}

void Bridge::handle(std::string_view message, const Caller& caller,
                    const std::shared_ptr<cmd::Responder>& responder) const {
  if (!admit(caller, responder)) return;
  // Limits before any decoding: a huge or deeply nested message must cost
  // nothing but its refusal.
  if (message.size() > kMaxCallBytes) {
    responder->reject_text("call refused: larger than " + std::to_string(kMaxCallBytes) + " bytes");
    return;
  }
  if (json::nested_deeper_than(message)) {
    responder->reject_text("call refused: nested deeper than " + std::to_string(json::kDepthLimit) +
                           " levels");
    return;
  }
  auto parsed = json::Value::parse(message, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("cmd") ||
      !parsed["cmd"].is_string()) {
    responder->reject_text("malformed call: expected {\"cmd\": name, \"args\": object}");
    return;
  }
  std::string name = parsed["cmd"].get<std::string>();
  json::Value args = parsed.value("args", json::Value());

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
